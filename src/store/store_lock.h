#pragma once

#include <QString>

// The store folder's lock: an OS lock on a file, held while the process lives and released by the
// OS when it ends, however it ends. The file's presence or content never decides: a file left by a
// kill (empty, half written, naming a process that has gone) is simply locked again.
class StoreLock
{
public:
    enum class Outcome { Taken, HeldElsewhere, Failed };

    explicit StoreLock(QString path);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the lock without waiting. On Failed, `reason` says what the OS said.
    Outcome tryLock(QString* reason = nullptr);
    bool isLocked() const;
    const QString& path() const { return m_path; }

private:
    QString m_path;
    qintptr m_handle = -1;
};
