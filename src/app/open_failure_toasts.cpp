#include "app/open_failure_toasts.h"

#include "components/v_toast_error.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWidget>

QString openFailureTitle(const OpenFailure& failure)
{
    return failure.kind == OpenFailure::Kind::file ? QStringLiteral("Document Saved") : QStringLiteral("Could Not Open");
}

QString openFailureMessage(const OpenFailure& failure)
{
    if (failure.kind == OpenFailure::Kind::file)
        return QStringLiteral("This document could not be opened here. It was saved as %1.")
            .arg(QDir::toNativeSeparators(failure.target));
    return QStringLiteral("%1 could not be opened on this computer.").arg(failure.target);
}

void installOpenFailureToasts(QWidget* root)
{
    setOpenFailureHandler([root = QPointer<QWidget>(root)](const OpenFailure& failure) {
        QWidget* over = QApplication::activeWindow();
        if (!over && root)
            over = root->window();
        if (!over)
            return;
        VToastOptions options;
        options.type = failure.kind == OpenFailure::Kind::file ? VToastType::warning : VToastType::error;
        VToastError::showToast(over, openFailureMessage(failure), openFailureTitle(failure), options);
    });
}
