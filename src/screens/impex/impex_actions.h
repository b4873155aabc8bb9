#pragma once

#include <QString>

class FileOpener;
class FilePicker;
class Folders;
class QWidget;

// The "Import" and "Export" of a back-office list, alike for every kind of record: the picked
// sheet goes to "/impex", an export is saved and announced with an "Open" action. Notices go over
// the list while it is shown; the flows stop quietly once it is gone.
namespace ImpexActions {

// What the flows use in place of the system's dialog, folders and opener (tests); null: the system's.
struct Files
{
    FilePicker* picker = nullptr;
    Folders* folders = nullptr;
    FileOpener* opener = nullptr;
};

// `kind` is the backend's ("Suppliers"), `title` the notices' title.
void startImport(QWidget* screen, const QString& kind, const QString& title, Files files);
void startExport(QWidget* screen, const QString& kind, const QString& title, Files files);

} // namespace ImpexActions
