/*
 * Moves back-office lists in and out as spreadsheets. An import is handed whole to the HTTP
 * helper. An export is requested, checked for status and content, and only then written to disk;
 * opening it is a separate call that checks the file on disk again, since it may have changed or
 * gone in between. Failures of an export come back as text in the outcome.
 */
#include "output/impex/impex_files.h"

#include "backend/backend_log.h"
#include "backend/download_file.h"
#include "backend/http_client.h"
#include "backend/http_errors.h"
#include "platform/file_opener.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Impex {

namespace {

// The signature of a zip entry's header. A zip archive with no entries begins differently and so
// does not pass as a workbook.
const QByteArray kZipMagic("PK\x03\x04", 4);

} // namespace

QString savedNotice(const QString& path)
{
    return QStringLiteral("Export saved to %1").arg(QDir::toNativeSeparators(path));
}

QCoro::Task<void> importSheet(FilePicker& picker, SnackBar showSnackBar, QString cguid, QString sguid, QString kind)
{
    // Lives in the coroutine's frame, so it outlasts the upload. The picker is held by reference
    // only, and the caller must keep it alive until the task ends.
    HttpUtility http;
    co_await http.uploadFile(picker, std::move(showSnackBar), std::move(cguid), std::move(sguid), std::move(kind));
}

bool isWorkbook(const QByteArray& head)
{
    return head.startsWith(kZipMagic);
}

QCoro::Task<ExportOutcome> exportSheet(QString cguid, QString sguid, QString kind, Folders& folders)
{
    ExportOutcome outcome;
    // Whatever standard exception is thrown below ends in outcome.error with path still empty, so
    // saved() is false.
    try {
        FormFields query;
        query.add(QStringLiteral("cguid"), cguid)
            .add(QStringLiteral("sguid"), sguid)
            .add(QStringLiteral("type"), kind)
            .add(QStringLiteral("file"), QStringLiteral("XLSX"));
        auto client = createPerformanceHttpClient();
        const QUrl url = backendUrl(QStringLiteral("/impex"), query);
        const HttpResponse response = co_await client->get(url);
        // The status is tested before the body: a 404 is reported with its number, not as a bad
        // spreadsheet.
        if (response.statusCode != 200)
            throw HttpException(QStringLiteral("Failed to download the file. Status: %1").arg(response.statusCode));
        // An error page or a truncated answer must not land in the downloads as a spreadsheet.
        if (!isWorkbook(response.body))
            throw HttpException(QStringLiteral("The export is not a spreadsheet"));
        outcome.path
            = platformSpecificDownloadFile(response.body, exportFileName(kind, QDateTime::currentDateTime()), folders);
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
        qCDebug(lcBackend).noquote() << QStringLiteral("Error: %1").arg(outcome.error);
    }
    co_return outcome;
}

std::optional<QString> openExport(const QString& path, FileOpener& opener)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    // Four bytes are enough for the test. A shorter or empty file yields fewer and is refused.
    if (!isWorkbook(file.read(kZipMagic.size())))
        return QStringLiteral("%1 is not a spreadsheet").arg(QFileInfo(path).fileName());
    // Closed before the hand-over, so that this handle cannot get in the way of the program that
    // opens the file.
    file.close();
    if (const auto error = opener.openWithDefaultApplication(path)) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Failed to open file: %1").arg(*error);
        return error;
    }
    return std::nullopt;
}

} // namespace Impex
