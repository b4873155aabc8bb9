/*
 * Opens web addresses and saved files, and sends each failure to one handler for the whole process
 * as well as to the log. openAddress and openSavedFile return true once the launcher or opener
 * reports no failure. On false the failure has already gone through reportOpenFailure, so a caller
 * need not report it again.
 */
#include "platform/open_outcome.h"

#include "platform/file_opener.h"
#include "platform/url_launcher.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOpening, "tuvane.platform.open")

namespace {

// Until a handler is set, this one is empty and a failure is only logged.
OpenFailureHandler& openFailureHandler()
{
    static OpenFailureHandler handler;
    return handler;
}

} // namespace

void setOpenFailureHandler(OpenFailureHandler handler)
{
    openFailureHandler() = std::move(handler);
}

void reportOpenFailure(const OpenFailure& failure)
{
    qCDebug(lcOpening).noquote() << QStringLiteral("Not opened: %1 (%2)").arg(failure.target, failure.reason);
    // A copy: the handler may replace itself.
    if (const OpenFailureHandler handler = openFailureHandler())
        handler(failure);
}

bool openAddress(const QUrl& address)
{
    const std::optional<QString> failure = urlLauncher().launch(address);
    if (!failure)
        return true;
    // A browser that does not open is the user's setup, not a fault of the till: a warning, which
    // crash reporting does not record.
    qCWarning(lcOpening).noquote() << QStringLiteral("Could not launch %1").arg(address.toString());
    reportOpenFailure({OpenFailure::Kind::address, address.toDisplayString(), *failure});
    return false;
}

bool openSavedFile(const QString& path, FileOpener& opener, ShellFallback fallback)
{
    // Without a viewer neither way of opening is tried, not even the fallback.
    if (!opener.hasViewerFor(path)) {
        reportOpenFailure({OpenFailure::Kind::file, path, QStringLiteral("No program on this computer opens it")});
        return false;
    }
    std::optional<QString> failure = opener.openWithDefaultApplication(path);
    // A text in the optional means failure. The shell's answer replaces the first one: if it
    // succeeds the file counts as opened, and if it fails only its reason is reported, the first
    // staying in the debug log.
    if (failure && fallback == ShellFallback::yes) {
        qCDebug(lcOpening).noquote() << QStringLiteral("❌ Failed to open file: %1").arg(*failure);
        failure = opener.openWithShell(path);
        if (failure)
            qCDebug(lcOpening).noquote() << QStringLiteral("Windows fallback failed: %1").arg(*failure);
    }
    if (!failure)
        return true;
    reportOpenFailure({OpenFailure::Kind::file, path, *failure});
    return false;
}
