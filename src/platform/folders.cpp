/*
 * Asks QStandardPaths for the user's folders on every call; a folder it names may not exist yet.
 */
#include "platform/folders.h"

#include <QStandardPaths>

QString SystemFolders::downloadsFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString SystemFolders::documentsFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

Folders& systemFolders()
{
    static SystemFolders folders;
    return folders;
}
