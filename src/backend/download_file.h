#pragma once

#include <QByteArray>
#include <QString>

class FileOpener;
class Folders;

// A file name that stays inside its folder: each of : \ / * ? " < > |, any other path separator
// and control characters become "_"; a name that is only dots becomes "download".
QString safeDownloadFileName(const QString& name);

// Writes the bytes under the safe form of the name into the downloads folder (the documents
// folder when there is none) and returns its path, without opening it. Failing to find the folder
// or to write the file raises std::runtime_error.
QString platformSpecificDownloadFile(const QByteArray& bytes, const QString& fileName, Folders& folders);

// Writes the bytes under the safe form of the name into the downloads folder (the documents
// folder when there is none) and opens the file; returns its path. Failing to find the folder or
// to write the file raises std::runtime_error; failing to open it is only logged.
QString platformSpecificDownloadFile(
    const QByteArray& bytes, const QString& fileName, Folders& folders, FileOpener& opener);
