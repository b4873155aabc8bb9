#pragma once

// Makes the writes of one open box file fail, as a full or broken disk does, for as long as it
// lives: the descriptor the box writes through is pointed at a read-only view of the same file.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

class FailingBoxFile
{
public:
    explicit FailingBoxFile(const QString& path)
    {
        const QByteArray target = QFileInfo(path).canonicalFilePath().toLocal8Bit();
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& entry : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            char link[4096];
            const QByteArray fdPath = fds.filePath(entry).toLocal8Bit();
            const ssize_t length = readlink(fdPath.constData(), link, sizeof link - 1);
            if (length > 0 && QByteArray(link, int(length)) == target) {
                m_fd = entry.toInt();
                break;
            }
        }
        if (m_fd < 0)
            return;
        m_saved = dup(m_fd);
        const int readOnly = open(target.constData(), O_RDONLY | O_CLOEXEC);
        dup2(readOnly, m_fd);
        close(readOnly);
    }
    ~FailingBoxFile()
    {
        if (m_fd < 0)
            return;
        dup2(m_saved, m_fd);
        close(m_saved);
    }
    FailingBoxFile(const FailingBoxFile&) = delete;
    FailingBoxFile& operator=(const FailingBoxFile&) = delete;

    bool isArmed() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    int m_saved = -1;
};
