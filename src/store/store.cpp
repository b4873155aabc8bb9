#include "store/store.h"

#include "store/box.h"
#include "store/box_loader.h"
#include "store/file_sync.h"
#include "store/store_error.h"
#include "store/store_lock.h"
#include "store/store_log.h"
#include "store/sync_worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>
#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcStore, "tuvane.store")

namespace {

// A thread reading boxes behind the screens gives way to the event loop's thread when the two
// want the same core: on a till of two cores the screen would otherwise stutter while it reads.
// It gives way to every other program at normal priority too, for good (an ordinary process may
// lower a thread's priority but not raise it again): what a screen waits for is never read here.
void yieldToTheEventLoop()
{
#ifdef Q_OS_LINUX
    // Below the process's own priority, whatever it was started with: a till started niced must
    // not have its loaders raised above its event loop.
    constexpr int kBehindNice = 10;
    constexpr int kLowestNice = 19;
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        const auto thread = id_t(syscall(SYS_gettid));
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, thread);
        if (errno == 0)
            setpriority(PRIO_PROCESS, thread, std::min(kLowestNice, nice + kBehindNice));
    }
#endif
}

} // namespace

std::unique_ptr<Store> Store::open(const QString& folder, std::shared_ptr<const AdapterRegistry> registry)
{
    if (!QDir().mkpath(folder))
        throw StoreError(QStringLiteral("Cannot create the store folder %1.").arg(folder));
    std::unique_ptr<Store> store(new Store(QDir(folder).absolutePath(), std::move(registry)));
    store->m_lock = std::make_unique<StoreLock>(QDir(store->m_folder).filePath(QStringLiteral("store.lock")));
    QString why;
    switch (store->m_lock->tryLock(&why)) {
    case StoreLock::Outcome::Taken:
        store->m_syncThread->post(store->m_lock->holderNote());
        break;
    case StoreLock::Outcome::HeldElsewhere:
        throw StoreError(
            QStringLiteral("Cannot open the store in %1: it is in use by another process.").arg(store->m_folder));
    case StoreLock::Outcome::Failed:
        throw StoreError(QStringLiteral("Cannot open the store in %1: its lock file cannot be written (%2).")
                             .arg(store->m_folder, why));
    }
    return store;
}

Store::Store(QString folder, std::shared_ptr<const AdapterRegistry> registry)
    : m_folder(std::move(folder))
    , m_registry(std::move(registry))
{
    m_loaders.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    m_backgroundLoaders.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // The workers run while the store is being destroyed too, and never past it: ~Store waits for
    // every job of every box, and the workers end before the QObject does.
    const auto jobEnded = [this] { QMetaObject::invokeMethod(this, &Store::backgroundJobEnded, Qt::QueuedConnection); };
    m_syncThread = std::make_unique<SyncWorker>(jobEnded);
    m_besideBoxes = std::make_shared<SyncTracker>();
    m_compactionThread = std::make_unique<SyncWorker>(jobEnded);
}

Store::~Store()
{
    // Closing syncs what was written; it starts no compaction on the way out.
    m_dirty.clear();
    m_compactionDue.clear();
    try {
        flush();
    } catch (const StoreError& error) {
        qCWarning(lcStore).noquote() << error.message();
    }
    // Each box waits for its syncs and compaction in flight as it closes.
    m_dirty.clear();
    m_boxes.clear();
    m_compactionThread.reset();
    m_syncThread.reset();
}

QString Store::boxFilePath(const QString& name) const
{
    return QDir(m_folder).filePath(boxFileName(name));
}

bool Store::isBoxOpen(const QString& name) const
{
    return m_boxes.contains(name.toLower());
}

Box* Store::box(const QString& name) const
{
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        throw StoreError(QStringLiteral("Box not found: %1. Open it before using it.").arg(name));
    return it->second.get();
}

std::unique_ptr<Box> Store::beginOpening(const QString& name, QThreadPool* pool)
{
    const QString path = boxFilePath(name);
    // A temporary file left by an interrupted compaction: the rename never happened, so the box
    // file itself is still whole and the copy can go.
    const QString tempPath = path + QStringLiteral(".tmp");
    if (QFile::exists(tempPath)) {
        qCWarning(lcStore) << "Box" << name << ": removing the copy left by an interrupted compaction";
        QFile::remove(tempPath);
    }

    std::unique_ptr<Box> box(new Box(this, name, path));
    auto registry = m_registry;
    box->m_opening->inTurnPool = pool;
    box->m_opening->awaitedPool = &m_loaders;
    QThreadPool* const behindPool = &m_backgroundLoaders;
    box->m_opening->launch = [registry, path, name, behindPool, scans = box->m_opening->scans](QThreadPool* pool) {
        const bool behind = pool == behindPool;
        return QtConcurrent::run(pool, [registry, path, name, scans, behind] {
            if (behind)
                yieldToTheEventLoop();
            try {
                auto loaded = std::make_shared<LoadedBox>(loadBoxFile(path, name, *registry));
                scans->makeAll(*loaded);
                return loaded;
            } catch (const std::exception& e) {
                // Out of memory while reading: still the store's failure, so recovery can run.
                auto failed = std::make_shared<LoadedBox>();
                failed->error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(e.what()));
                return failed;
            }
        });
    };
    return box;
}

void Store::startOpening(const QStringList& names)
{
    for (const QString& name : names) {
        if (!isBoxOpen(name))
            m_boxes.emplace(name.toLower(), beginOpening(name, &m_loaders));
        startAwaited(name);
    }
}

void Store::deferOpening(const QStringList& names, Reading reading)
{
    QThreadPool* pool = reading == Reading::behind ? &m_backgroundLoaders : &m_loaders;
    for (const QString& name : names) {
        if (!isBoxOpen(name))
            m_boxes.emplace(name.toLower(), beginOpening(name, pool));
    }
}

QStringList readingOrder(std::vector<std::pair<QString, qint64>> files, const QStringList& last)
{
    const auto smallFirstThenBiggest = [](const auto& a, const auto& b) {
        const bool aSmall = a.second < kSmallBoxFile;
        const bool bSmall = b.second < kSmallBoxFile;
        if (aSmall != bSmall)
            return aSmall;
        return aSmall ? a.second < b.second : a.second > b.second;
    };
    std::stable_sort(files.begin(), files.end(), smallFirstThenBiggest);
    QStringList names;
    QStringList lastOnes;
    for (const auto& file : files)
        (last.contains(file.first, Qt::CaseInsensitive) ? lastOnes : names).append(file.first);
    return names + lastOnes;
}

void Store::startDeferredOpenings(const QStringList& last)
{
    std::vector<std::pair<QString, qint64>> waiting;
    for (const auto& [key, box] : m_boxes) {
        if (box->isOpening() && !box->m_opening->started)
            waiting.emplace_back(box->name(), QFileInfo(box->path()).size());
    }
    // The loaders take the files in the order they are started.
    for (const QString& name : readingOrder(std::move(waiting), last))
        m_boxes.at(name.toLower())->m_opening->start(Box::Opening::Start::inTurn);
}

void Store::startAwaited(const QString& name)
{
    const auto it = m_boxes.find(name.toLower());
    if (it != m_boxes.end() && it->second->isOpening())
        it->second->startAwaitedOpening();
}

QCoro::Task<Box*> Store::openBox(QString name)
{
    QPointer<Store> self(this);
    if (const auto it = m_boxes.find(name.toLower()); it != m_boxes.end()) {
        if (it->second->isOpening()) {
            const QFuture<std::shared_ptr<LoadedBox>> loading = it->second->startAwaitedOpening();
            co_await loading;
            if (!self)
                throw StoreError(QStringLiteral("The store closed while box %1 opened.").arg(name));
        }
        // Closed while its file was read: that closing wins.
        const auto found = m_boxes.find(name.toLower());
        if (found == m_boxes.end())
            throw StoreError(QStringLiteral("Box %1 was closed while it opened.").arg(name));
        if (found->second->isOpening())
            found->second->complete(*found->second->m_opening->loading.result());
        found->second->ready();
        co_return found->second.get();
    }

    std::unique_ptr<Box> opening = beginOpening(name, &m_loaders);
    const QFuture<std::shared_ptr<LoadedBox>> loading = opening->startAwaitedOpening();
    co_await loading;
    if (!self)
        throw StoreError(QStringLiteral("The store closed while box %1 opened.").arg(name));
    if (isBoxOpen(name))
        co_return co_await openBox(name);
    opening->complete(*loading.result());
    opening->ready();
    Box* result = opening.get();
    m_boxes.emplace(name.toLower(), std::move(opening));
    co_return result;
}

QCoro::Task<Box*> Store::whenOpen(QString name)
{
    if (!m_boxes.contains(name.toLower()))
        throw StoreError(QStringLiteral("Box not found: %1. Open it before using it.").arg(name));
    co_return co_await openBox(name);
}

void Store::closeBox(const QString& name)
{
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        return;
    m_dirty.remove(it->second.get());
    m_compactionDue.remove(it->second.get());
    syncStarted(it->second.get());
    m_boxes.erase(it);
    postJobsAfterSyncs();
}

void Store::deleteBoxFromDisk(const QString& name)
{
    closeBox(name);
    const QString path = boxFilePath(name);
    for (const QString& file : {path, path + QStringLiteral(".tmp")}) {
        if (QFile::exists(file) && !QFile::remove(file))
            throw StoreError(QStringLiteral("Cannot remove %1.").arg(file));
    }
}

QStringList Store::moveBoxFiles(const QStringList& names, const QString& folder)
{
    QStringList failures;
    if (!QDir().mkpath(folder)) {
        for (const QString& name : names)
            failures.append(QStringLiteral("%1: cannot create %2").arg(name, folder));
        return failures;
    }
    for (const QString& name : names) {
        closeBox(name);
        const QString path = boxFilePath(name);
        QFile::remove(path + QStringLiteral(".tmp"));
        if (!QFile::exists(path))
            continue;
        QString error;
        if (!FileSync::replaceFile(path, QDir(folder).filePath(boxFileName(name)), &error))
            failures.append(QStringLiteral("%1: %2").arg(name, error));
    }
    FileSync::syncFolder(m_folder);
    return failures;
}

void Store::scheduleSync(Box* box)
{
    m_dirty.insert(box);
    queueEndOfTurnSync();
}

void Store::queueEndOfTurnSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(this, &Store::syncDirtyBoxes, Qt::QueuedConnection);
}

void Store::syncDirtyBoxes()
{
    m_syncQueued = false;
    const QSet<Box*> dirty = std::exchange(m_dirty, {});
    const QSet<Box*> due = std::exchange(m_compactionDue, {});
    for (Box* box : dirty) {
        // One sync in flight per box: what is written meanwhile waits for the next, which starts
        // when this one ends.
        if (box->isSyncing()) {
            m_dirty.insert(box);
        } else {
            box->startSync();
            syncStarted(box);
        }
    }
    compactWhereDue(dirty + due);
    postJobsAfterSyncs();
}

void Store::compactWhereDue(const QSet<Box*>& boxes)
{
    for (Box* box : boxes) {
        if (!box->wantsCompaction() || box->isCompacting())
            continue;
        if (isCompactionPaused())
            return;
        try {
            box->startCompaction();
        } catch (const StoreError& e) {
            qCWarning(lcStore).noquote() << e.message();
        }
    }
}

void Store::noteDiskFull()
{
    constexpr qint64 firstPauseMs = 30 * 1000;
    constexpr qint64 longestPauseMs = 15 * 60 * 1000;
    const qint64 pause = std::min(longestPauseMs, firstPauseMs << std::min(m_diskFullInARow, 5));
    ++m_diskFullInARow;
    m_compactionPausedUntil = QDateTime::currentMSecsSinceEpoch() + pause;
    qCWarning(lcStore).noquote() << QStringLiteral("The disk of the store in %1 is full: compaction waits %2 s.")
                                        .arg(m_folder)
                                        .arg(pause / 1000);
}

void Store::noteCompactionFitted()
{
    m_diskFullInARow = 0;
}

bool Store::isCompactionPaused() const
{
    return m_compactionPausedUntil > QDateTime::currentMSecsSinceEpoch();
}

void Store::afterWritesSynced(std::function<void(bool synced)> job)
{
    m_afterSyncs.push_back(
        {m_dirty, [job = std::move(job), failures = m_syncFailures, before = m_syncFailures->load()] {
             job(failures->load() == before);
         }});
    postJobsAfterSyncs();
}

void Store::syncStarted(Box* box)
{
    for (AfterSync& job : m_afterSyncs)
        job.waitFor.remove(box);
}

void Store::syncBesideBoxes(std::function<void()> job)
{
    m_besideBoxes->begin();
    m_syncThread->post([job = std::move(job), tracker = m_besideBoxes] {
        job();
        tracker->end();
    });
}

void Store::postJobsAfterSyncs()
{
    // A job waits only for the boxes that held writes when it was given and have had no sync
    // started since (one in flight held it back): the sync thread runs the syncs started before
    // it first. Writes made after it, in any box, never hold it back. In the order given.
    std::size_t ready = 0;
    while (ready < m_afterSyncs.size() && m_afterSyncs[ready].waitFor.isEmpty())
        m_syncThread->post(std::move(m_afterSyncs[ready++].run));
    m_afterSyncs.erase(m_afterSyncs.begin(), m_afterSyncs.begin() + qsizetype(ready));
}

void Store::backgroundJobEnded()
{
    for (const auto& [name, box] : m_boxes) {
        box->takeSyncFailures();
        box->continueCompaction();
    }
    if (!m_dirty.isEmpty() && !m_syncQueued)
        syncDirtyBoxes();
}

QCoro::Task<void> Store::syncThreadDone()
{
    auto done = std::make_shared<QPromise<void>>();
    QFuture<void> future = done->future();
    done->start();
    m_syncThread->post([done] { done->finish(); });
    co_await future;
}

namespace {

// The failures of one call on every box, thrown together once every box has had its turn.
struct SyncFailures
{
    QStringList messages;
    bool diskFull = false;

    void throwIfAny() const
    {
        if (!messages.isEmpty())
            throw StoreError(
                messages.join(QLatin1Char('\n')), diskFull ? StoreError::Kind::diskFull : StoreError::Kind::failure);
    }
};

SyncFailures eachBoxGathering(
    const std::map<QString, std::unique_ptr<Box>>& boxes, const std::function<void(Box&)>& call)
{
    SyncFailures failures;
    for (const auto& [name, box] : boxes) {
        try {
            call(*box);
        } catch (const StoreError& error) {
            failures.messages << error.message();
            failures.diskFull = failures.diskFull || error.isDiskFull();
        }
    }
    return failures;
}

} // namespace

QCoro::Task<void> Store::flushed()
{
    QPointer<Store> self(this);
    // Each box holding writes is synced on the sync thread. One whose sync is in flight may hold
    // writes that sync does not cover: it is synced again once that one has ended.
    // The latter stay due for their end-of-turn sync: the jobs of afterWritesSynced wait for it.
    QStringList again;
    for (const auto& [name, box] : m_boxes) {
        if (box->m_state != Box::State::open || !box->m_dirty)
            continue;
        if (box->isSyncing()) {
            again << name;
            continue;
        }
        box->startSync();
        syncStarted(box.get());
        m_dirty.remove(box.get());
        m_compactionDue.insert(box.get());
    }
    postJobsAfterSyncs();
    if (!m_compactionDue.isEmpty())
        queueEndOfTurnSync();
    // The sync thread runs its jobs in order: once a job handed to it now has run, every sync
    // started so far (and every folder sync after a rename) has ended.
    co_await syncThreadDone();
    if (!self)
        co_return; // the store synced what it held as it closed
    if (!again.isEmpty()) {
        for (const QString& name : again) {
            const auto found = m_boxes.find(name);
            if (found == m_boxes.end() || found->second->m_state != Box::State::open)
                continue;
            // A sync started since the call covers what was written before it.
            found->second->startSync();
            syncStarted(found->second.get());
        }
        postJobsAfterSyncs();
        co_await syncThreadDone();
        if (!self)
            co_return;
    }
    eachBoxGathering(m_boxes, [](Box& box) { box.reportSyncFailures(); }).throwIfAny();
}

void Store::flush()
{
    // The boxes written in this turn still get their compaction check at its end: with a flush
    // after every operation, the end of the turn would otherwise find none of them.
    m_compactionDue.unite(std::exchange(m_dirty, {}));
    // Every open box, not only the ones written since the last sync: an end-of-turn sync that
    // failed is reported here, by the flush that a completed sale forces.
    const SyncFailures failures = eachBoxGathering(m_boxes, [](Box& box) { box.flush(); });
    // Every write made before is synced now, whatever the end of this turn still has queued.
    for (auto& job : std::exchange(m_afterSyncs, {}))
        m_syncThread->post(std::move(job.run));
    if (!m_compactionDue.isEmpty())
        queueEndOfTurnSync();
    m_besideBoxes->wait();
    failures.throwIfAny();
}
