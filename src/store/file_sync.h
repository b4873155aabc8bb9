#pragma once

#include <QString>
#include <functional>

class QFile;

// Durable-write primitives the store needs beyond QFile.
namespace FileSync {
// Hands what Qt still buffers for the file to the OS, then syncs it. On failure, `error` (when
// given) says why.
bool syncData(QFile& file, QString* error = nullptr);
// The same for a descriptor of the caller's own (see duplicate()); `path` names its file.
bool syncDescriptor(int descriptor, const QString& path, QString* error = nullptr);
// A second descriptor of the open file, which the caller closes with closeDescriptor(): a sync on
// another thread then never meets a descriptor that was closed or reused. -1 when none can be had.
int duplicate(QFile& file);
void closeDescriptor(int descriptor);
// A descriptor that keeps an open file's data alive after the file is renamed over, so that its
// blocks are freed where closeDescriptor() runs rather than in the rename. -1 where an open file
// cannot be renamed over.
int holdPastReplace(QFile& file);
bool syncFolder(const QString& folder);
// Renames over an existing file in one step.
bool replaceFile(const QString& from, const QString& to, QString* error);

// For tests: runs before every sync of a file or folder, on the thread that syncs, with its path.
// A non-empty answer fails that sync, with the answer as the reason. An empty hook removes it.
using SyncHook = std::function<QString(const QString& path)>;
void setSyncHook(SyncHook hook);
} // namespace FileSync
