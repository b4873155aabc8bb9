#pragma once

#include <QString>

class QFile;

// Durable-write primitives the store needs beyond QFile.
namespace FileSync {
// On failure, `error` (when given) says why.
bool syncData(QFile& file, QString* error = nullptr);
bool syncFolder(const QString& folder);
// Renames over an existing file in one step.
bool replaceFile(const QString& from, const QString& to, QString* error);
} // namespace FileSync
