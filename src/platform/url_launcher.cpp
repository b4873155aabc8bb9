/*
 * Checks an address against a short list of schemes, then starts the platform's own opener as a
 * detached process with the address as an argument. Refusals and failed starts come back as text,
 * success as nullopt. The process-wide launcher is a bare pointer that falls back to a static
 * default when null.
 */
#include "platform/url_launcher.h"

#include <QProcess>
#include <QRegularExpression>

bool SystemUrlLauncher::isLaunchable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    // QUrl lower-cases the scheme, so these comparisons hold however it was typed. An https
    // address with no host is refused.
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    // A phone number to dial holds nothing but digits, an international "+" and spaces.
    if (url.scheme() == QLatin1String("tel"))
        return QRegularExpression(QStringLiteral("^\\+?[0-9 ]{3,20}$")).match(url.path()).hasMatch();
    // A mail address sits in the path, so "mailto:?subject=x", which has an empty path, is
    // refused.
    return url.scheme() == QLatin1String("mailto") && !url.path().isEmpty();
}

std::optional<QString> SystemUrlLauncher::launch(const QUrl& url)
{
    if (!isLaunchable(url))
        return QStringLiteral("Not an address to open: %1").arg(url.toDisplayString());
    // The address is one argument of its own: nothing in it is read by a shell.
    const QString address = url.toString(QUrl::FullyEncoded);
#ifdef Q_OS_WIN
    const bool started = QProcess::startDetached(
        QStringLiteral("rundll32.exe"), {QStringLiteral("url.dll,FileProtocolHandler"), address});
#elif defined(Q_OS_MACOS)
    const bool started = QProcess::startDetached(QStringLiteral("open"), {address});
#else
    const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {address});
#endif
    if (!started)
        return QStringLiteral("No program to open %1").arg(url.toDisplayString());
    // Success means the opener process started; whether it could show the address is not known
    // here.
    return std::nullopt;
}

namespace {
UrlLauncher* g_urlLauncher = nullptr;
}

UrlLauncher& urlLauncher()
{
    static SystemUrlLauncher system;
    return g_urlLauncher ? *g_urlLauncher : system;
}

void setUrlLauncher(UrlLauncher* launcher)
{
    g_urlLauncher = launcher;
}
