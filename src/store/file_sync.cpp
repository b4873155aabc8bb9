/*
 * Writes, syncs, cuts and renames files through the system's own calls, with separate branches for
 * Windows and for other platforms. Three replaceable hooks, guarded by one mutex, can make a
 * write, cut or sync fail before the system is asked. syncData empties Qt's buffer and then relies
 * on syncDescriptor, which also serves descriptors got from duplicate().
 */
#include "store/file_sync.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace FileSync {

namespace {
std::mutex hookLock;
std::shared_ptr<const SyncHook> hook;

// The test hook's answer for this path; empty when there is no hook or it lets the sync run.
QString hookFailure(const QString& path)
{
    // The copy keeps the hook alive if another thread replaces it meanwhile, and calling it
    // outside the lock lets it run long or set hooks itself without a deadlock.
    std::shared_ptr<const SyncHook> current;
    {
        const std::lock_guard lock(hookLock);
        current = hook;
    }
    return current ? (*current)(path) : QString();
}

std::shared_ptr<const WriteHook> writeHook;
std::shared_ptr<const WriteHook> syncFaultHook;

// The pointer comes by reference so that it is first read under the lock; passed by value, it
// would be copied before the lock is held.
int hookErrno(const std::shared_ptr<const WriteHook>& which, const QString& path)
{
    std::shared_ptr<const WriteHook> current;
    {
        const std::lock_guard lock(hookLock);
        current = which;
    }
    return current ? (*current)(path) : 0;
}

int writeHookErrno(const QString& path)
{
    return hookErrno(writeHook, path);
}

// No room for the data: the device, or the user's share of it.
bool isNoSpace(int code)
{
#ifdef EDQUOT
    return code == ENOSPC || code == EDQUOT;
#else
    return code == ENOSPC;
#endif
}
} // namespace

void setSyncFaultHook(WriteHook newHook)
{
    const std::lock_guard lock(hookLock);
    // An empty function is stored as a null pointer, so readers need test only the pointer and
    // never call an empty function, which would throw.
    syncFaultHook = newHook ? std::make_shared<const WriteHook>(std::move(newHook)) : nullptr;
}

void setWriteHook(WriteHook newHook)
{
    const std::lock_guard lock(hookLock);
    writeHook = newHook ? std::make_shared<const WriteHook>(std::move(newHook)) : nullptr;
}

void setSyncHook(SyncHook newHook)
{
    const std::lock_guard lock(hookLock);
    hook = newHook ? std::make_shared<const SyncHook>(std::move(newHook)) : nullptr;
}

bool syncDescriptor(int descriptor, const QString& path, QString* error, bool* diskFull)
{
    // Cleared up front, so that success and a refusal by the hook both leave it false.
    if (diskFull)
        *diskFull = false;
    if (const QString failure = hookFailure(path); !failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    // An injected errno takes the place of the real sync and is reported like a real one.
    int code = hookErrno(syncFaultHook, path);
    if (code == 0) {
#ifdef Q_OS_WIN
        code = _commit(descriptor) == 0 ? 0 : errno;
#else
        // fdatasync also writes the metadata needed to read the data back, such as a changed size,
        // but may leave out timestamps.
        code = ::fdatasync(descriptor) == 0 ? 0 : errno;
#endif
    }
    if (code == 0)
        return true;
    // A delayed allocation that finds the disk full fails here, not in the write that was taken.
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    if (diskFull)
        *diskFull = isNoSpace(code);
    return false;
}

bool syncData(QFile& file, QString* error, bool* diskFull)
{
    if (diskFull)
        *diskFull = false;
    // A file that is not open has no descriptor to sync and counts as success.
    if (!file.isOpen())
        return true;
    // What a buffered QFile still holds would reach the kernel only at close, after this sync.
    if (!file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return syncDescriptor(file.handle(), file.fileName(), error, diskFull);
}

qint64 writeAll(QFile& file, const QByteArray& bytes, QString* error, bool* diskFull)
{
    if (diskFull)
        *diskFull = false;
    // Asked once per call, not once for each pass of the loop below.
    const int refused = writeHookErrno(file.fileName());
#ifdef Q_OS_WIN
    if (refused != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(refused));
        if (diskFull)
            *diskFull = refused == ENOSPC;
        return 0;
    }
    const qint64 written = file.write(bytes);
    if (written != bytes.size() && error)
        *error = file.errorString();
    return written;
#else
    // Straight to the descriptor: QFile's own error text loses errno ("Unknown error") when the
    // kernel takes part of a write and refuses the rest.
    qint64 done = 0;
    // The kernel may take only part: if it takes 60 of 100 bytes, the next pass offers the
    // remaining 40 from offset 60.
    while (done < bytes.size()) {
        if (refused != 0)
            errno = refused;
        const ssize_t n
            = refused != 0 ? -1 : ::write(file.handle(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // A signal interrupted the call before any byte was taken, so the same range is offered
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno; treating it as a full disk ends the loop with a
        // reason.
        const int code = n < 0 ? errno : ENOSPC;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        if (diskFull)
            *diskFull = isNoSpace(code);
        // Bytes taken by earlier passes remain in the file, and this count tells the caller how
        // many.
        return done;
    }
    return done;
#endif
}

int duplicate(QFile& file)
{
    if (!file.isOpen())
        return -1;
#ifdef Q_OS_WIN
    return _dup(file.handle());
#else
    // The duplicate shares the open file and its offset but is closed separately; close-on-exec
    // keeps it from programs started later.
    return ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
#endif
}

int holdPastReplace(QFile& file)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    return -1;
#else
    return duplicate(file);
#endif
}

void closeDescriptor(int descriptor)
{
    // Lets a caller pass on the -1 of duplicate() or holdPastReplace() without testing it.
    if (descriptor < 0)
        return;
#ifdef Q_OS_WIN
    _close(descriptor);
#else
    ::close(descriptor);
#endif
}

bool syncFolder(const QString& folder)
{
    if (!hookFailure(folder).isEmpty())
        return false;
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    // No folder is synced on Windows; unless the hook refuses, the answer is success.
    return true;
#else
    // O_DIRECTORY makes the open fail when the path names something other than a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

bool replaceFile(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    // This overload reports failure through the code instead of throwing.
    std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), code);
    if (code && error)
        *error = QString::fromStdString(code.message());
    return !code;
}

// A size beyond the present end lengthens the file with zeros instead of cutting it.
bool cutDescriptor(int descriptor, const QString& path, qint64 size, QString* error)
{
    int code = writeHookErrno(path);
    if (code == 0) {
#ifdef Q_OS_WIN
        // _chsize_s returns the error code itself, 0 on success, so errno is not consulted.
        code = _chsize_s(descriptor, size);
#else
        // Repeats only after an interruption by a signal; any other error is kept and ends the
        // loop.
        while (::ftruncate(descriptor, off_t(size)) != 0) {
            if (errno != EINTR) {
                code = errno;
                break;
            }
        }
#endif
    }
    if (code != 0 && error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    return code == 0;
}

} // namespace FileSync
