/*
 * Keeps a JSON file together with a small note beside it that holds owing or clear. replace and
 * clear both write the note before they touch the file, and read consults the note only when the
 * file is missing. With that order, an interruption between the two steps can make a settled file
 * look owed or lost, but not an owed one look settled.
 */
#include "store/owed_file.h"

#include "store/file_sync.h"
#include "store/store_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <stdexcept>

namespace OwedFile {

namespace {

// Beside the file, saying whether it should be there: a file missing while the note says
// "owing" was lost (a rename undone, a file removed from outside), not settled.
QString markerOf(const QString& path)
{
    return path + QStringLiteral(".state");
}

const QByteArray kOwing = QByteArrayLiteral("owing");
const QByteArray kClear = QByteArrayLiteral("clear");

// Empty when there is no note or it cannot be opened, which matches neither state.
QByteArray noted(const QString& path)
{
    QFile file(markerOf(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void note(const QString& path, const QByteArray& state, const char* failure)
{
    // An unchanged note costs one read instead of a write and a folder sync.
    if (noted(path) == state)
        return;
    QSaveFile file(markerOf(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(state) < 0 || !file.commit()
        || !FileSync::syncFolder(QFileInfo(path).absolutePath()))
        throw std::runtime_error(failure);
}

} // namespace

void replace(const QString& path, const QJsonObject& object, const char* failure)
{
    const QString folder = QFileInfo(path).absolutePath();
    note(path, kOwing, failure);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0
        || !file.commit() || !FileSync::syncFolder(folder))
        throw std::runtime_error(failure);
}

void clear(const QString& path, const char* failure)
{
    note(path, kClear, failure);
    if (QFile::exists(path) && (!QFile::remove(path) || !FileSync::syncFolder(QFileInfo(path).absolutePath())))
        throw std::runtime_error(failure);
}

Read read(const QString& path)
{
    Read read;
    QFile file(path);
    if (!file.exists()) {
        // A missing file with a clear note, or with none, is returned as an empty object that is
        // not lost.
        if (noted(path) == kOwing) {
            read.lost = true;
            qCWarning(lcStore).noquote() << QStringLiteral("%1 is missing: what it owed is in doubt").arg(path);
        }
        return read;
    }
    QByteArray bytes;
    bool opened = file.open(QIODevice::ReadOnly);
    if (opened)
        bytes = file.readAll();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // JSON that parses but is an array fails here as well; so does an empty file, which is a parse
    // error.
    if (opened && error.error == QJsonParseError::NoError && document.isObject()) {
        read.object = document.object();
        return read;
    }
    read.lost = true;
    file.close();
    // QFile::copy never overwrites, so the name carries the time to the millisecond. The original
    // stays where it is.
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (QFile::copy(path, aside))
        read.keptAside = aside;
    qCWarning(lcStore).noquote() << QStringLiteral("%1 cannot be read (%2): kept aside as %3, what it owed is in doubt")
                                        .arg(path, opened ? error.errorString() : file.errorString(),
                                            read.keptAside.isEmpty() ? QStringLiteral("nothing") : read.keptAside);
    return read;
}

} // namespace OwedFile
