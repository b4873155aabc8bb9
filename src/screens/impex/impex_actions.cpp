/*
 * Runs a list's import and export as detached coroutines that may outlive the screen that started
 * them. Each flow takes its picker, folders or opener from Files, with a default in place of a
 * null one, and hands the current company's and site's guids to Impex. The result comes back as a
 * toast over the screen, which is held by a QPointer because it can go during a wait.
 */
#include "screens/impex/impex_actions.h"

#include "backend/detached_task.h"
#include "blocs/current_records.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "models/site.h"
#include "output/impex/impex_files.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "screens/customers/file_dialog_picker.h"

#include <QPointer>
#include <chrono>

namespace ImpexActions {

namespace {

constexpr std::chrono::milliseconds kSavedNoticeMs {10000};

QString impexCompanyGuid()
{
    return currentCompanyOrEmpty()->guid.value_or(QString());
}

QString impexSiteGuid()
{
    return currentSiteOrEmpty()->guid.value_or(QString());
}

void impexNotify(QWidget* screen, const QString& title, const QString& message)
{
    // The kind of toast is read from the text: "Error downloading file: ..." shows as an error,
    // any other start as a success. A failure message must therefore keep its leading,
    // case-sensitive "Error".
    if (message.startsWith(QStringLiteral("Error")))
        VToastError::showToast(screen, message, title, {.type = VToastType::error});
    else
        VToastError::showSuccessToast(screen, message, title);
}

QCoro::Task<void> runImpexImport(QPointer<QWidget> screen, QString kind, QString title, Files files)
{
    FileDialogPicker dialog(screen);
    FilePicker& picker = files.picker ? *files.picker : dialog;
    // Tests the screen at each message, since it may close while the import runs.
    SnackBar notice = [screen, title](const QString& message) {
        if (screen)
            impexNotify(screen, title, message);
    };
    co_await Impex::importSheet(picker, notice, impexCompanyGuid(), impexSiteGuid(), kind);
}

QCoro::Task<void> runImpexExport(QPointer<QWidget> screen, QString kind, QString title, Files files)
{
    Folders& folders = files.folders ? *files.folders : systemFolders();
    FileOpener* opener = files.opener ? files.opener : &systemFileOpener();
    const Impex::ExportOutcome outcome
        = co_await Impex::exportSheet(impexCompanyGuid(), impexSiteGuid(), kind, folders);
    // The export is over by now, so a closed screen loses only the notice.
    if (!screen)
        co_return;
    if (!outcome.saved()) {
        impexNotify(screen, title, QStringLiteral("Error downloading file: %1").arg(outcome.error));
        co_return;
    }
    const QString path = outcome.path;
    if (!opener->hasViewerFor(path)) {
        // No "Open" that would do nothing: the notice says where the file is and that it stays there.
        VToastError::showToast(screen,
            Impex::savedNotice(path) + QStringLiteral(". No program on this computer opens it."), title,
            {.autoCloseDuration = kSavedNoticeMs});
        co_return;
    }
    // Runs after this coroutine has ended, so it holds copies; the opener is a bare pointer and
    // must outlive the toast.
    auto open = [screen, title, path, opener] {
        if (const auto error = Impex::openExport(path, *opener); error && screen)
            impexNotify(screen, title, QStringLiteral("Error opening file: %1").arg(*error));
    };
    VToastError::showActionToast(screen, Impex::savedNotice(path), title, QStringLiteral("Open"), std::move(open),
        {.autoCloseDuration = kSavedNoticeMs, .type = VToastType::success});
}

} // namespace

void startImport(QWidget* screen, const QString& kind, const QString& title, Files files)
{
    // The coroutine copies its strings, but the objects that files points to must last until the
    // flow ends.
    runDetached(runImpexImport(screen, kind, title, files), title + QStringLiteral(" import"));
}

void startExport(QWidget* screen, const QString& kind, const QString& title, Files files)
{
    runDetached(runImpexExport(screen, kind, title, files), title + QStringLiteral(" export"));
}

} // namespace ImpexActions
