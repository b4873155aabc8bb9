/*
 * Words each open failure and shows it as a toast. Installing stores a fallback root and makes
 * showOpenFailureToast the failure handler; the toast goes over the active window, else over the
 * root's window, and with neither nothing is shown. Removal clears the root but leaves the handler
 * in place, so an active window still gets its toasts.
 */
#include "app/open_failure_toasts.h"

#include "components/v_toast_error.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

QString openFailureTitle(const OpenFailure& failure)
{
    return failure.kind == OpenFailure::Kind::file ? QStringLiteral("Document Saved")
                                                   : QStringLiteral("Could Not Open");
}

QString openFailureMessage(const OpenFailure& failure)
{
    if (failure.kind == OpenFailure::Kind::file)
        return QStringLiteral("This document could not be opened here. It was saved as %1.")
            .arg(QDir::toNativeSeparators(failure.target));
    return QStringLiteral("%1 could not be opened on this computer.").arg(failure.target);
}

namespace {

// The root the toasts fall back to; the root stack clears it as it goes.
QWidget* g_openFailureRoot = nullptr;

void showOpenFailureToast(const OpenFailure& failure)
{
    QWidget* over = QApplication::activeWindow();
    if (!over && g_openFailureRoot)
        over = g_openFailureRoot->window();
    if (!over)
        return;
    VToastOptions options;
    options.type = failure.kind == OpenFailure::Kind::file ? VToastType::warning : VToastType::error;
    VToastError::showToast(over, openFailureMessage(failure), openFailureTitle(failure), options);
}

} // namespace

void installOpenFailureToasts(QWidget* root)
{
    g_openFailureRoot = root;
    setOpenFailureHandler(showOpenFailureToast);
}

void removeOpenFailureToasts(QWidget* root)
{
    // A root that goes after another was installed must not take the newer one's fallback away.
    if (g_openFailureRoot == root)
        g_openFailureRoot = nullptr;
}
