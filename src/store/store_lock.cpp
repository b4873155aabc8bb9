#include "store/store_lock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

StoreLock::StoreLock(QString path)
    : m_path(std::move(path))
{ }

StoreLock::~StoreLock()
{
    // The file stays: removing it would let a process that opened it meanwhile lock a file that
    // no longer has the name, while a third makes a new one.
#ifdef Q_OS_WIN
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
#else
    if (m_handle != -1)
        ::close(int(m_handle));
#endif
}

bool StoreLock::isLocked() const
{
    return m_handle != -1;
}

StoreLock::Outcome StoreLock::tryLock(QString* reason)
{
    if (m_handle != -1)
        return Outcome::Taken;
#ifdef Q_OS_WIN
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(m_path.utf16()), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (reason)
            *reason = QStringLiteral("Windows error %1").arg(GetLastError());
        return Outcome::Failed;
    }
    OVERLAPPED whole {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
            return Outcome::HeldElsewhere;
        if (reason)
            *reason = QStringLiteral("Windows error %1").arg(error);
        return Outcome::Failed;
    }
    m_handle = reinterpret_cast<qintptr>(handle);
    return Outcome::Taken;
#else
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Failed;
    }
    // flock belongs to the open file, not the process: a second open in this same process is
    // refused too, as a second process is.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return Outcome::Failed;
    }
    m_handle = fd;
    return Outcome::Taken;
#endif
}

std::function<void()> StoreLock::holderNote() const
{
#ifdef Q_OS_WIN
    return [] {};
#else
    const int descriptor = m_handle == -1 ? -1 : ::fcntl(int(m_handle), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return [] {};
    // Nothing reads it back.
    const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    return [descriptor, holder] {
        if (::ftruncate(descriptor, 0) == 0)
            (void)!::pwrite(descriptor, holder.constData(), size_t(holder.size()), 0);
        ::close(descriptor);
    };
#endif
}
