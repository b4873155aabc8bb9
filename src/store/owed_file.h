#pragma once

#include <QJsonObject>
#include <QString>

// The small JSON files beside the boxes that hold what the till owes the backend. They must be
// as durable as the boxes: a write that leaves on the strength of one must find it there after a
// power cut, and one that cannot be read must never pass for "nothing owed".
namespace OwedFile {

// Replaces the file with the object: the data synced, renamed over the old file, the folder
// synced, so that a power cut cannot bring back the file from before. Raises with `failure` when
// a step fails.
void replace(const QString& path, const QJsonObject& object, const char* failure);

// Nothing is owed: the file goes, and with it the folder's note that it holds something.
void clear(const QString& path, const char* failure);

struct Read
{
    QJsonObject object;
    // The file was there (or had been) and cannot be read: what it held is not known.
    bool lost = false;
    // Where a copy of the unreadable file was kept, beside it; empty when there was nothing to copy.
    QString keptAside;
};
// Reads the file. A file missing where the store never had one holds nothing. An empty, torn or
// unreadable file, or one missing where the store had one, is lost: its bytes are copied beside
// it and the loss is logged.
Read read(const QString& path);

} // namespace OwedFile
