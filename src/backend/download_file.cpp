/*
 * Saves downloaded bytes under a cleaned name and, in the longer overload, opens the result. The
 * shorter overload picks the folder and writes the file; the longer one calls it first and then
 * tries up to two ways of opening. Problems with the folder or the write throw, whereas a file
 * that does not open still has its path returned.
 */
#include "backend/download_file.h"

#include "backend/backend_log.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "platform/open_outcome.h"

#include <QDir>
#include <QSaveFile>
#include <stdexcept>

QString safeDownloadFileName(const QString& name)
{
    static const QString kUnsafe = QStringLiteral(":\\/*?\"<>|");
    QString safe;
    safe.reserve(name.size());
    // Unsafe characters are replaced one for one: "../a:b.txt" becomes ".._a_b.txt".
    for (const QChar c : name)
        safe += (kUnsafe.contains(c) || c == QDir::separator() || c.category() == QChar::Other_Control)
            ? QLatin1Char('_')
            : c;
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size())
        return QStringLiteral("download");
    return safe;
}

QString platformSpecificDownloadFile(const QByteArray& bytes, const QString& fileName, Folders& folders)
{
    QString folder = folders.downloadsFolder();
    if (folder.isEmpty())
        folder = folders.documentsFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("No downloads or documents folder to save into");

    const QString path = QDir(folder).filePath(safeDownloadFileName(fileName));
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an older file of that name untouched, and a successful one replaces it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    return path;
}

QString platformSpecificDownloadFile(
    const QByteArray& bytes, const QString& fileName, Folders& folders, FileOpener& opener)
{
    const QString path = platformSpecificDownloadFile(bytes, fileName, folders);
    // The opener returns an error on failure and nothing on success, so the shell is tried only
    // after the first way failed.
    if (const auto error = opener.openWithDefaultApplication(path)) {
        qCDebug(lcBackend).noquote() << QStringLiteral("❌ Failed to open file: %1").arg(*error);
        if (const auto fallbackError = opener.openWithShell(path)) {
            qCDebug(lcBackend).noquote() << QStringLiteral("Windows fallback failed: %1").arg(*fallbackError);
            // Saved all the same: the user is told where.
            reportOpenFailure({OpenFailure::Kind::file, path, *fallbackError});
        }
    }
    return path;
}
