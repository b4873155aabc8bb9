#pragma once

#include <QString>
#include <functional>

class QFile;

// Durable-write primitives the store needs beyond QFile.
namespace FileSync {
// Hands what Qt still buffers for the file to the OS, then syncs it. On failure, `error` (when
// given) says why in the OS's words, and `diskFull` whether the disk had no room for the data.
bool syncData(QFile& file, QString* error = nullptr, bool* diskFull = nullptr);
// The same for a descriptor of the caller's own (see duplicate()); `path` names its file.
bool syncDescriptor(int descriptor, const QString& path, QString* error = nullptr, bool* diskFull = nullptr);
// A second descriptor of the open file, which the caller closes with closeDescriptor(): a sync on
// another thread then never meets a descriptor that was closed or reused. -1 when none can be had.
int duplicate(QFile& file);
void closeDescriptor(int descriptor);
// A descriptor that keeps an open file's data alive after the file is renamed over, so that its
// blocks are freed where closeDescriptor() runs rather than in the rename. -1 where an open file
// cannot be renamed over.
int holdPastReplace(QFile& file);
bool syncFolder(const QString& folder);
// Writes every byte to the file at its end (an unbuffered file opened for appending), or says why
// not in the OS's words: `error` gets the reason and `diskFull` whether the disk has no room.
// Returns the bytes written, fewer than given on failure.
qint64 writeAll(QFile& file, const QByteArray& bytes, QString* error = nullptr, bool* diskFull = nullptr);
// Renames over an existing file in one step.
bool replaceFile(const QString& from, const QString& to, QString* error);
// Cuts the file of a descriptor of the caller's own (see duplicate()) to `size` bytes; `path` names
// its file. On failure, `error` (when given) says why in the OS's words.
bool cutDescriptor(int descriptor, const QString& path, qint64 size, QString* error = nullptr);

// For tests: runs before every sync of a file or folder, on the thread that syncs, with its path.
// A non-empty answer fails that sync, with the answer as the reason. An empty hook removes it.
using SyncHook = std::function<QString(const QString& path)>;
void setSyncHook(SyncHook hook);
// For tests: runs before every writeAll() and cutDescriptor(), with the file's path. A non-zero
// answer is the errno the write or the cut fails with, as the kernel would give it (ENOSPC for a
// full disk). An empty hook removes it.
using WriteHook = std::function<int(const QString& path)>;
void setWriteHook(WriteHook hook);
// For tests: the same for every sync of a file (after the SyncHook): a non-zero answer is the errno
// the sync fails with (ENOSPC when the data found no room on the disk). An empty hook removes it.
void setSyncFaultHook(WriteHook hook);
} // namespace FileSync
