#pragma once

#include "store/adapter_registry.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class StoreLock;
class SyncTracker;
class SyncWorker;

// A folder of box files, one per box, held by one process at a time (an OS lock on a file in the folder).
class Store : public QObject
{
    Q_OBJECT

public:
    // Takes the store's lock; fails when another process holds it or the folder cannot be made.
    static std::unique_ptr<Store> open(const QString& folder, std::shared_ptr<const AdapterRegistry> registry);
    ~Store() override;

    const QString& folder() const { return m_folder; }
    const AdapterRegistry& registry() const { return *m_registry; }

    // Reads the box's file on a worker thread and opens it. Opening a box that is open gives it;
    // one that startOpening began is waited for, and fails as its opening failed.
    QCoro::Task<Box*> openBox(QString name);
    // Begins reading the files of the boxes not open yet, each on a worker thread, and gives each
    // box at once (box(), isBoxOpen()). Its first use waits for its opening; openBox() waits without
    // blocking and raises its failure. A box whose opening failed stays given, failing every use,
    // until it is closed.
    void startOpening(const QStringList& names);
    // Who waits for a deferred box's reading once it has started.
    enum class Reading {
        // Nobody yet: read at a low priority, behind the screens and every other program. A box
        // waited for before its reading started is read as one the screen waits for.
        behind,
        // The screen that comes next: read at the screen's own priority, so that another program
        // busy on the machine delays it no more than the screen itself.
        forTheScreen,
    };
    // The same, but the files are read only from startDeferredOpenings() on, or when a box is first
    // used or opened: work that must not compete with what runs now (the first screen's building).
    void deferOpening(const QStringList& names, Reading reading = Reading::behind);
    // Starts the deferred openings in readingOrder(): those named in `last` after all the others,
    // so that a big file nobody waits for yet is read once a loader is free of the boxes that are
    // waited for. Any of them not started yet is started at once when it is first used or opened.
    void startDeferredOpenings(const QStringList& last = {});
    // The box given by startOpening or deferOpening once its opening has finished, awaited without
    // blocking (and started, when it was deferred); an open box at once. Raises StoreError when the
    // opening failed, when no such box is given, or when it or the store closes meanwhile.
    QCoro::Task<Box*> whenOpen(QString name);
    bool isBoxOpen(const QString& name) const;
    // The open box of that name; fails when it is neither open nor opening.
    Box* box(const QString& name) const;

    // Closes the box (after syncing it); its records are then in no box.
    void closeBox(const QString& name);
    // Closes the box if open and removes its files; a missing file is no error.
    void deleteBoxFromDisk(const QString& name);
    // Closes the boxes and moves their files into `folder` (made if missing). Returns the names
    // whose files could not be moved, with the reason.
    QStringList moveBoxFiles(const QStringList& names, const QString& folder);

    QString boxFilePath(const QString& name) const;
    static QString boxFileName(const QString& name) { return name.toLower() + QStringLiteral(".box"); }

    // Syncs every box written to since the last sync, after waiting for the end-of-turn syncs still
    // running: when it returns, every byte written before it is on the disk. Raises StoreError when
    // a box's data did not reach the disk, in this sync or an end-of-turn sync since the last flush.
    void flush();
    // The same guarantee, awaited without blocking the event loop: the syncs run on the sync thread
    // and the caller resumes once every byte written before the call is on the disk. Raises the
    // same StoreError. Writes made while it waits are synced as usual, not waited for.
    QCoro::Task<void> flushed();

    // Runs `job` on the store's sync thread once every write made to the store so far is on the
    // disk: after the end-of-turn syncs that cover them, in the order the jobs were given. `synced`
    // is false when one of the store's syncs failed meanwhile. For a file that may only say what the
    // boxes hold once they hold it (the write journal). The job must not touch a box.
    void afterWritesSynced(std::function<void(bool synced)> job);
    // Runs `job` on the store's sync thread at once, ahead of the syncs of writes still to come:
    // for a small file of the folder that the store's flush must cover as it covers the boxes (the
    // document numbers issued). flush() and flushed() return only once every job handed over before
    // them has ended. The job must not touch a box.
    void syncBesideBoxes(std::function<void()> job);

Q_SIGNALS:
    // A box's opening failed: emitted once, on the event loop, as soon as that is known (before
    // whoever awaits the box resumes, and before a use of it fails). The place to take down what
    // reads the boxes and recover; such a receiver connects queued, since the failure may be met
    // inside the call of a screen that uses the box.
    void boxFailed(const QString& name, const QString& message);

private:
    friend class Box;
    Store(QString folder, std::shared_ptr<const AdapterRegistry> registry);
    // A box in its opening state, its file being read on a worker thread.
    std::unique_ptr<Box> beginOpening(const QString& name, QThreadPool* pool);
    void startAwaited(const QString& name);
    void scheduleSync(Box* box);
    // Runs syncDirtyBoxes at the end of this turn, once however often it is asked for.
    void queueEndOfTurnSync();
    // Resolved on the event loop once every job handed to the sync thread so far has ended.
    QCoro::Task<void> syncThreadDone();
    // At the end of the turn: starts the sync of every box written to (on the sync thread) and the
    // compaction of those that want one.
    void syncDirtyBoxes();
    // On the event loop, after a job of the sync or compaction thread ended.
    void backgroundJobEnded();
    // Hands the jobs of afterWritesSynced to the sync thread once no box waits for its sync.
    void postJobsAfterSyncs();
    // Starts the compaction of each box that wants one, unless the disk was found full lately:
    // a copy into the last free bytes would only fail again, and take them from the writes.
    void compactWhereDue(const QSet<Box*>& boxes);
    // A write or copy found no room on the disk: compaction waits, longer each time in a row.
    void noteDiskFull();
    // A compaction's copy fitted and became the box file: the disk has room again.
    void noteCompactionFitted();
    bool isCompactionPaused() const;

    QString m_folder;
    std::shared_ptr<const AdapterRegistry> m_registry;
    // Read the boxes someone waits for, and those read behind at a low priority. Both outlive the
    // boxes, which wait for their own reading.
    QThreadPool m_loaders;
    QThreadPool m_backgroundLoaders;
    std::unique_ptr<StoreLock> m_lock;
    std::map<QString, std::unique_ptr<Box>> m_boxes; // by lower-case name
    QSet<Box*> m_dirty;
    // Written boxes a flush synced, still to be checked for compaction at the end of the turn.
    QSet<Box*> m_compactionDue;
    bool m_syncQueued = false;
    // The jobs of afterWritesSynced in order, each with the boxes that held writes no sync had
    // started on when it was given: it goes to the sync thread once each of them has a sync
    // started, whatever was written since.
    struct AfterSync
    {
        QSet<Box*> waitFor;
        std::function<void()> run;
    };
    std::vector<AfterSync> m_afterSyncs;
    // A sync of the box has started (or the box closed): jobs that waited for it wait no more.
    void syncStarted(Box* box);
    // Failed syncs of the store's boxes so far, counted where they fail.
    std::shared_ptr<std::atomic<quint64>> m_syncFailures = std::make_shared<std::atomic<quint64>>(0);
    // End-of-turn syncs run on one thread, compaction copies on another, so that a sync (and the
    // flush that waits for it) never queues behind a large copy. Both end before the store goes.
    std::unique_ptr<SyncWorker> m_syncThread;
    // The jobs of syncBesideBoxes still out, which flush() waits for.
    std::shared_ptr<SyncTracker> m_besideBoxes;
    std::unique_ptr<SyncWorker> m_compactionThread;
    // Until when compaction waits after a full disk (steady clock, ms), and how often in a row.
    qint64 m_compactionPausedUntil = 0;
    int m_diskFullInARow = 0;
};
