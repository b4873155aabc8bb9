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
    std::shared_ptr<const SyncHook> current;
    {
        const std::lock_guard lock(hookLock);
        current = hook;
    }
    return current ? (*current)(path) : QString();
}
} // namespace

void setSyncHook(SyncHook newHook)
{
    const std::lock_guard lock(hookLock);
    hook = newHook ? std::make_shared<const SyncHook>(std::move(newHook)) : nullptr;
}

bool syncDescriptor(int descriptor, const QString& path, QString* error)
{
    if (const QString failure = hookFailure(path); !failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
#ifdef Q_OS_WIN
    const bool ok = _commit(descriptor) == 0;
#else
    const bool ok = ::fdatasync(descriptor) == 0;
#endif
    if (!ok && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return ok;
}

bool syncData(QFile& file, QString* error)
{
    if (!file.isOpen())
        return true;
    // What a buffered QFile still holds would reach the kernel only at close, after this sync.
    if (!file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return syncDescriptor(file.handle(), file.fileName(), error);
}

int duplicate(QFile& file)
{
    if (!file.isOpen())
        return -1;
#ifdef Q_OS_WIN
    return _dup(file.handle());
#else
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
    return true;
#else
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
    std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), code);
    if (code && error)
        *error = QString::fromStdString(code.message());
    return !code;
}

} // namespace FileSync
