#pragma once

#include "backend/http_utility.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class FileOpener;
class FilePicker;
class Folders;

// The spreadsheet import and export of the back-office lists through "/impex", one kind of record
// at a time ("Suppliers", "Products"). An export is saved, never opened by itself: the user is told
// where it is and opens it on request, and only a file that is a workbook is handed to the OS.
namespace Impex {

// Where and how an export ended: the saved file, or the failure's text.
struct ExportOutcome
{
    QString path;
    QString error;
    bool saved() const { return !path.isEmpty(); }
};

// The notices of the two flows, for the list's toast.
inline const QString kImported = QStringLiteral("File imported successfully");
QString savedNotice(const QString& path);

// The picked csv, xls or xlsx sent as the kind's import; every outcome goes to the snack bar.
QCoro::Task<void> importSheet(FilePicker& picker, SnackBar showSnackBar, QString cguid, QString sguid, QString kind);

// The kind's workbook, downloaded and saved into the downloads folder (the documents folder when
// there is none) under the kind's export name, made safe for a file name. A reply other than 200,
// or one that is not a workbook, is saved nowhere.
QCoro::Task<ExportOutcome> exportSheet(QString cguid, QString sguid, QString kind, Folders& folders);

// An xlsx file begins as every zip archive does.
bool isWorkbook(const QByteArray& head);

// Opens a saved export with the system's program for it; the failure's text when the file is
// gone, is not a workbook, or cannot be opened.
std::optional<QString> openExport(const QString& path, FileOpener& opener);

} // namespace Impex
