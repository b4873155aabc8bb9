#pragma once

#include <QString>

class QFile;

// Durable-write primitives the store needs beyond QFile.
namespace FileSync {
bool syncData(QFile& file);
bool syncFolder(const QString& folder);
// Renames over an existing file in one step.
bool replaceFile(const QString& from, const QString& to, QString* error);
} // namespace FileSync
