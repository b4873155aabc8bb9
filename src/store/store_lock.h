#pragma once

#include <QString>
#include <functional>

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
    // Once the lock is taken: writes who holds it into the file, for whoever looks at the folder,
    // through a descriptor of its own, so that it may run on another thread whatever becomes of
    // the lock meanwhile. Cutting the file an earlier holder left waits on the journal of a busy
    // disk, at start-up for hundreds of milliseconds. Does nothing where no holder is noted.
    std::function<void()> holderNote() const;
    const QString& path() const { return m_path; }

private:
    QString m_path;
    qintptr m_handle = -1;
};
