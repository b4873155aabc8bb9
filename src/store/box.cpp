#include "store/box.h"

#include "store/box_loader.h"

#include "store/adapter_registry.h"
#include "store/binary_writer.h"
#include "store/file_sync.h"
#include "store/frame.h"
#include "store/parallel_slices.h"
#include "store/release_behind.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_log.h"
#include "store/sync_worker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <qcoro/qcorofuture.h>
#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

// A large box holds a million entries: each one's size counts.
static_assert(sizeof(Box::Entry) <= 32);

namespace {
// Small boxes are not worth rewriting; past this, a box compacts when most frames are dead.
constexpr qint64 compactionMinimumDeadFrames = 64;
// Each round of a background compaction copies what the box appended while the one before ran, so
// the rounds shrink. Once what is left is this small, the event loop appends it to the copy itself
// (a write, no sync) and from then on writes every frame to both files: the copy's last sync runs
// on the compaction thread while the box goes on being written, and nothing is left to wait for.
constexpr qint64 compactionLastRoundMaximumBytes = 64 * 1024;
// However large the rest: a box written faster than it is copied ends with a longer last append.
constexpr int compactionRoundsAtMost = 256;

// What a box's end-of-turn syncs share with it about the compaction's copy, which they sync too
// while every write goes to both files. Until the swap, a failed sync of the copy only ends the
// compaction; after it, the copy is the box file and the failure is the box's.
class MirrorSyncs
{
public:
    // False when the copy is the box file already: the failure is then the box's own.
    bool failBeforeSwap(const QString& reason, bool diskFull)
    {
        const std::lock_guard lock(m_lock);
        if (m_swapped)
            return false;
        if (m_failure.isEmpty()) {
            m_failure = reason.isEmpty() ? QStringLiteral("its copy cannot be written") : reason;
            m_diskFull = diskFull;
        }
        return true;
    }
    // On the event loop, just before the rename: false when a sync or write of the copy failed.
    bool beginSwap(QString* failure, bool* diskFull)
    {
        const std::lock_guard lock(m_lock);
        *failure = m_failure;
        *diskFull = m_diskFull;
        m_swapped = m_failure.isEmpty();
        return m_swapped;
    }
    // The rename did not happen: the box file is still the old one.
    void swapFailed()
    {
        const std::lock_guard lock(m_lock);
        m_swapped = false;
    }

private:
    std::mutex m_lock;
    bool m_swapped = false;
    QString m_failure;
    bool m_diskFull = false;
};

// One round of a compaction on the compaction thread: the frames at `ranges` of the box file, in
// that order, go to the end of the copy (a new copy when `startsCopy`), and the copy is synced.
struct CompactionRound
{
    QString boxPath;
    QString copyPath;
    std::vector<std::pair<qint64, qint64>> ranges; // offset and length in the box file
    bool startsCopy = false;
    QString error; // set on the compaction thread; read once the round has ended
    bool diskFull = false;

    void run()
    {
        QFile source(boxPath);
        if (!source.open(QIODevice::ReadOnly)) {
            error = source.errorString();
            return;
        }
        qint64 from = std::numeric_limits<qint64>::max();
        qint64 to = 0;
        for (const auto& [offset, length] : ranges) {
            from = std::min(from, offset);
            to = std::max(to, offset + length);
        }
        if (ranges.empty())
            from = to = 0;
        if (source.size() < to) {
            error = QStringLiteral("its file is shorter than expected.");
            return;
        }
        // Bytes below the size a round was given are never rewritten or cut while it runs (a box
        // that is cleared waits for the round first): the mapping stays valid.
        const uchar* mapped = to > from ? source.map(from, to - from) : nullptr;
        QByteArray read;
        if (to > from && !mapped) {
            source.seek(from);
            read = source.read(to - from);
            if (read.size() != to - from) {
                error = source.errorString();
                return;
            }
        }
        const char* data = mapped ? reinterpret_cast<const char*>(mapped) : read.constData();

        QFile copy(copyPath);
        // Unbuffered: every byte written is the kernel's before the sync below.
        const QIODevice::OpenMode mode
            = QIODevice::WriteOnly | QIODevice::Unbuffered | (startsCopy ? QIODevice::Truncate : QIODevice::Append);
        if (!copy.open(mode)) {
            error = copy.errorString();
            return;
        }
        constexpr qsizetype sliceSize = 1 << 20;
        QByteArray slice;
        slice.reserve(sliceSize);
        QString reason;
        const auto writeSlice = [&] {
            if (FileSync::writeAll(copy, slice, &reason, &diskFull) != slice.size())
                return false;
            slice.resize(0);
            return true;
        };
        for (const auto& [offset, length] : ranges) {
            slice.append(data + (offset - from), qsizetype(length));
            if (slice.size() >= sliceSize && !writeSlice()) {
                error = reason;
                return;
            }
        }
        if (!writeSlice()) {
            error = reason.isEmpty() ? copy.errorString() : reason;
            return;
        }
        bool syncFull = false;
        if (!FileSync::syncData(copy, &reason, &syncFull)) {
            error = reason.isEmpty() ? copy.errorString() : reason;
            diskFull = syncFull;
        }
    }
};

} // namespace

void StoreObject::save()
{
    if (!m_box)
        throw StoreError(StoreMessages::notInABox);
    // A record in a box is the one its box holds under its key.
    std::shared_ptr<Record> self = m_box->get(m_key);
    if (self.get() != this)
        throw StoreError(StoreMessages::notInABox);
    m_box->put(m_key, std::move(self));
}

void StoreObject::delete_()
{
    if (!m_box)
        throw StoreError(StoreMessages::notInABox);
    m_box->delete_(m_key);
}

// A compaction on the compaction thread. The first round copies the frames live when it began;
// each later round copies what the box appended meanwhile, until a round ends with nothing new:
// then the copy, whole and synced, is renamed over the box file on the event loop.
struct Box::Compaction
{
    std::shared_ptr<CompactionRound> round; // the last one handed to the compaction thread
    // The live frames the first round copied, in key order, and the file size then.
    std::vector<std::pair<qint64, qint64>> frames;
    qint64 snapshotSize = 0;
    qint64 deadAtStart = 0;
    qint64 copiedUpTo = 0; // bytes of the box file the rounds have copied
    int rounds = 0; // after the first one
    // From the last round on: the copy, open for appending, takes every frame the box writes.
    QFile mirror;
    std::shared_ptr<MirrorSyncs> mirrorSyncs;
    bool isMirroring() const { return mirrorSyncs != nullptr; }
};

Box::Box(Store* store, QString name, QString path)
    : m_store(store)
    , m_name(std::move(name))
    , m_path(std::move(path))
    , m_opening(std::make_unique<Opening>())
    , m_syncs(std::make_shared<SyncTracker>())
    , m_compactionCopies(std::make_shared<SyncTracker>())
{ }

Box::~Box()
{
    // The worker reading the file holds nothing of the box, but a store that is gone must not
    // leave it running.
    if (m_opening && m_opening->started)
        m_opening->loading.waitForFinished();
    closeFile();
    detachAll();
}

void Box::finishOpening(LoadedBox& loaded)
{
    // The worker that read the file has kept its damage aside and rewritten or cut it already.
    if (!loaded.error.isEmpty())
        throw StoreError(loaded.error);
    m_entries = std::move(loaded.entries);
    m_deadFrames = loaded.deadFrames;
    m_unbuilt = qint64(m_entries.size());
    if (m_unbuilt > 0)
        m_loadedBytes = std::move(loaded.bytes);
    openFile();
}

bool Box::isBeingRead() const
{
    return m_state == State::opening && m_opening->started;
}

void Box::complete(LoadedBox& loaded)
{
    if (m_state != State::opening)
        return;
    try {
        finishOpening(loaded);
        m_state = State::open;
        const std::shared_ptr<OpeningScans> scans = m_opening->scans;
        m_opening.reset();
        answerOpeningScans(*scans);
        Q_EMIT opened();
        return;
    } catch (const std::exception& e) {
        // Whatever ends an opening (a bad_alloc too) is the store's error, so recovery runs.
        const auto* storeError = dynamic_cast<const StoreError*>(&e);
        m_state = State::failed;
        m_openingError = storeError
            ? storeError->message()
            : QStringLiteral("Box %1 cannot be opened: %2").arg(m_name, QString::fromLocal8Bit(e.what()));
        m_entries.clear();
        m_unbuilt = 0;
        m_loadedBytes.reset();
        m_deadFrames = 0;
        if (m_file.isOpen())
            m_file.close();
    }
    m_opening.reset();
    Q_EMIT m_store->boxFailed(m_name, m_openingError);
}

QFuture<std::shared_ptr<LoadedBox>> Box::startAwaitedOpening()
{
    const bool startedBehind = m_opening->started && m_opening->startedOn != m_opening->awaitedPool;
    if (startedBehind && !m_opening->loading.isFinished())
        qCDebug(lcStore).noquote() << "Box" << m_name << "is waited for while it is read behind the screens";
    return m_opening->start(Opening::Start::awaited);
}

QCoro::Task<Box*> Box::whenOpen()
{
    if (m_state == State::open)
        co_return this;
    if (m_state == State::failed)
        throw StoreError(m_openingError);
    co_return co_await m_store->whenOpen(m_name);
}

void Box::awaitOpening() const
{
    auto* self = const_cast<Box*>(this);
    if (m_state == State::opening) {
        qCDebug(lcStore).noquote() << "Box" << m_name << "is used before its opening has finished: waiting for it";
        QFuture<std::shared_ptr<LoadedBox>> loading = self->startAwaitedOpening();
        loading.waitForFinished();
        const std::shared_ptr<LoadedBox> loaded = loading.result();
        self->complete(*loaded);
    }
    if (m_state == State::failed)
        throw StoreError(m_openingError);
}

void Box::openFile()
{
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        throw StoreError(QStringLiteral("Cannot open box file %1: %2").arg(m_path, m_file.errorString()));
    m_fileSize = m_file.size();
}

void Box::closeFile()
{
    abandonCompaction();
    syncNow();
    m_file.close();
}

std::shared_ptr<Record> Box::get(const BoxKey& key) const
{
    ready();
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : recordOf(it->first, it->second);
}

const std::shared_ptr<Record>& Box::recordOf(const BoxKey& key, const Entry& entry) const
{
    if (entry.record)
        return entry.record;
    BinaryReader reader = Frame::valueReader(m_loadedBytes->constData(), key, entry.loadedAt(), entry.length);
    // Its texts were checked when the box opened, and these bytes have not changed since.
    reader.trustTexts();
    reader.setTextPool(&m_textPool, m_recentTexts.get());
    try {
        entry.record = m_store->registry().readRecord(reader);
    } catch (const std::exception& e) {
        // The opening checked this record; only running out of memory leads here.
        throw StoreError(QStringLiteral("Box %1: the record under key %2 cannot be built: %3")
                             .arg(m_name, key.toString(), QString::fromLocal8Bit(e.what())));
    }
    linkBuilt(key, entry);
    return entry.record;
}

void Box::linkBuilt(const BoxKey& key, const Entry& entry) const
{
    const_cast<Box*>(this)->link(key, entry.record);
    entry.setLoadedAt(-1);
    if (--m_unbuilt == 0)
        letGoOfLoadedBytes();
}

void Box::letGoOfLoadedBytes() const
{
    m_loadedBytes.reset();
    // Every record is built: texts read from now on come from the box's callers, not its file.
    m_textPool.clear();
    m_recentTexts = std::make_unique<TextPool::Recent>();
}

void Box::buildAll() const
{
    ready();
    if (m_unbuilt == 0)
        return;
    std::vector<std::pair<const BoxKey*, const Entry*>> unbuilt;
    unbuilt.reserve(std::size_t(m_unbuilt));
    for (const auto& [key, entry] : m_entries) {
        if (!entry.record)
            unbuilt.emplace_back(&key, &entry);
    }
    build(unbuilt);
}

void Box::build(const std::vector<std::pair<const BoxKey*, const Entry*>>& unbuilt) const
{
    if (unbuilt.empty())
        return;
    // Large boxes build on several threads, which share repeated texts through the box's pool.
    constexpr std::size_t perThread = 20000;
    const char* data = m_loadedBytes->constData();
    const AdapterRegistry& registry = m_store->registry();
    std::mutex failureLock;
    QString failure;
    std::atomic<qint64> builtCount = 0;
    runInSlices(unbuilt.size(), perThread, [&](std::size_t begin, std::size_t end) {
        // A few records, built on this thread alone, go on filling the box's own blocks of texts.
        std::optional<TextPool::Recent> own;
        TextPool::Recent* recent = m_recentTexts.get();
        if (unbuilt.size() > perThread)
            recent = &own.emplace();
        qint64 built = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [key, entry] = unbuilt[i];
            try {
                BinaryReader reader = Frame::valueReader(data, *key, entry->loadedAt(), entry->length);
                reader.trustTexts();
                reader.setTextPool(&m_textPool, recent);
                entry->record = registry.readRecord(reader);
            } catch (const std::exception& e) {
                const std::lock_guard lock(failureLock);
                failure = QStringLiteral("Box %1: the record under key %2 cannot be built: %3")
                              .arg(m_name, key->toString(), QString::fromLocal8Bit(e.what()));
                break;
            }
            // Linked here, while the record is still in this processor's cache: each touches only
            // its own record and entry.
            const_cast<Box*>(this)->link(*key, entry->record);
            entry->setLoadedAt(-1);
            ++built;
        }
        builtCount.fetch_add(built, std::memory_order_relaxed);
    });
    m_unbuilt -= builtCount.load();
    if (m_unbuilt == 0)
        letGoOfLoadedBytes();
    if (!failure.isEmpty())
        throw StoreError(failure);
}

void Box::forget(const Entry& entry)
{
    if (entry.record) {
        unlink(entry.record);
        return;
    }
    entry.setLoadedAt(-1);
    if (--m_unbuilt == 0)
        letGoOfLoadedBytes();
}

bool Box::isWatchedByKey() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&Box::keysWritten));
}

void Box::peekStoredBool(quint8 number,
    const std::function<void(const BoxKey& key, const Record* built, std::optional<bool> stored)>& visit) const
{
    ready();
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    for (const auto& [key, entry] : m_entries) {
        if (entry.record || !data) {
            visit(key, entry.record.get(), std::nullopt);
            continue;
        }
        // The frames were checked when the box opened; a failure here only means "build it".
        // -1: not stored as a flag (or unreadable here), else the flag.
        int stored = -1;
        try {
            BinaryReader reader = Frame::valueReader(data, key, entry.loadedAt(), entry.length);
            reader.readByte(); // the record's type tag
            const quint8 count = reader.readByte();
            for (int i = 0; i < count; ++i) {
                const quint8 field = reader.readByte();
                if (field != number) {
                    reader.check();
                    continue;
                }
                const StoreValue value = reader.read();
                stored = value.kind() == ValueKind::Bool ? int(value.toBool()) : -1;
            }
        } catch (const std::exception&) {
            stored = -1;
        }
        visit(key, nullptr, stored < 0 ? std::nullopt : std::optional<bool>(stored == 1));
    }
}

void Box::peekStoredValue(quint8 number,
    const std::function<void(const BoxKey& key, const Record* built, const StoreValue* stored)>& visit) const
{
    peekStoredValueSlice(number, std::nullopt, std::numeric_limits<qsizetype>::max(), visit);
}

QList<BoxKey> Box::keys() const
{
    ready();
    QList<BoxKey> out;
    out.reserve(qsizetype(m_entries.size()));
    for (const auto& [key, entry] : m_entries)
        out.append(key);
    return out;
}

std::vector<std::shared_ptr<Record>> Box::values() const
{
    std::vector<std::shared_ptr<Record>> out;
    out.reserve(m_entries.size());
    buildAll();
    for (const auto& [key, entry] : m_entries)
        out.push_back(entry.record);
    return out;
}

BoxKey Box::nextIntKey() const
{
    // Integer keys sort first, so the largest one sits just before the first text key.
    auto it = m_entries.lower_bound(BoxKey(QString()));
    if (it == m_entries.begin())
        return BoxKey(quint32(0));
    const quint32 last = std::prev(it)->first.toInt();
    if (last == std::numeric_limits<quint32>::max())
        throw StoreError(QStringLiteral("Box %1 has no free integer key left.").arg(m_name));
    return BoxKey(last + 1);
}

void Box::checkCanStore(const BoxKey& key, const std::shared_ptr<Record>& record) const
{
    if (!record)
        throw StoreError(QStringLiteral("A box cannot store an empty record."));
    if (!key.isValid())
        throw StoreError(QStringLiteral("Text keys must be ASCII and at most 255 characters."));
    const StoreObject* object = record->storeObject();
    if (object && object->m_box && (object->m_box != this || object->m_key != key))
        throw StoreError(QStringLiteral("The same instance of a store object cannot be stored under two keys."));
}

void Box::link(const BoxKey& key, const std::shared_ptr<Record>& record)
{
    if (StoreObject* object = record->storeObject()) {
        object->m_box = this;
        object->m_key = key;
    }
}

void Box::unlink(const std::shared_ptr<Record>& record)
{
    if (StoreObject* object = record->storeObject()) {
        object->m_box = nullptr;
        object->m_key = BoxKey();
    }
}

void Box::detachAll()
{
    for (auto& [key, entry] : m_entries) {
        if (entry.record)
            unlink(entry.record);
    }
    m_unbuilt = 0;
    m_loadedBytes.reset();
}

void Box::appendToFile(const QByteArray& frames)
{
    if (!m_file.isOpen())
        throw StoreError(QStringLiteral("Box %1 is closed.").arg(m_name));
    if (frames.isEmpty())
        return;
    // A frame appended before the cut of a clear would be cut with the records before it.
    settleCut(CutWait::untilDone);
    if (m_fileSize + frames.size() > Entry::maximumOffset)
        throw StoreError(QStringLiteral("Cannot write to box %1: its file is full.").arg(m_name));
    if (m_tailUncertain)
        truncateTo(m_fileSize);
    QString reason;
    bool diskFull = false;
    const qint64 written = FileSync::writeAll(m_file, frames, &reason, &diskFull);
    if (written != frames.size()) {
        if (diskFull)
            m_store->noteDiskFull();
        // Never leave half a frame behind: later frames would be read as part of it.
        if (written > 0)
            truncateTo(m_fileSize);
        throw StoreError(QStringLiteral("Cannot write to box %1: %2").arg(m_name, reason),
            diskFull ? StoreError::Kind::diskFull : StoreError::Kind::failure);
    }
    m_fileSize += written;
    markDirty();
    if (m_compaction && m_compaction->mirror.isOpen())
        mirrorToCopy(frames);
}

void Box::truncateTo(qint64 size)
{
    // The copy may hold frames the box now takes back.
    if (m_compaction && m_compaction->mirror.isOpen())
        stopMirroring(QStringLiteral("a failed write was taken back"), false);
    m_fileSize = size;
    m_tailUncertain = !m_file.resize(size);
    if (m_tailUncertain)
        throw StoreError(QStringLiteral("Cannot write to box %1: a failed write cannot be taken back: %2")
                             .arg(m_name, m_file.errorString()));
}

void Box::markDirty()
{
    m_dirty = true;
    m_store->scheduleSync(this);
}

void Box::keepSyncFailure(const QString& reason, bool diskFull)
{
    // A failed fdatasync may have dropped the pages it could not write, and a later one can succeed
    // without them: the failure is kept for the next flush() to report.
    qCWarning(lcStore).noquote() << "Error syncing box" << m_name << ":" << reason;
    m_syncError = reason;
    if (diskFull) {
        m_syncDiskFull = true;
        m_store->noteDiskFull();
    }
}

void Box::takeSyncFailures()
{
    settleCut(CutWait::no);
    const SyncTracker::Failures failures = m_syncs->takeFailures();
    for (qsizetype i = 0; i < failures.reasons.size(); ++i)
        keepSyncFailure(failures.reasons[i], failures.diskFull && i == failures.reasons.size() - 1);
}

bool Box::isSyncing() const
{
    return m_syncs->busy();
}

void Box::startSync()
{
    if (!m_dirty || !m_file.isOpen() || isSyncing())
        return;
    // The sync thread gets a descriptor of its own: closing the box never leaves it one that is
    // closed or reused. Whatever was written before the sync begins is what it covers.
    const int descriptor = FileSync::duplicate(m_file);
    if (descriptor < 0) {
        syncNow();
        return;
    }
    // While a compaction's copy takes every write too, it is synced with the box file.
    int copyDescriptor = -1;
    std::shared_ptr<MirrorSyncs> copySyncs;
    if (m_compaction && m_compaction->mirror.isOpen()) {
        copyDescriptor = FileSync::duplicate(m_compaction->mirror);
        if (copyDescriptor < 0)
            stopMirroring(QStringLiteral("its copy cannot be synced"), false);
        else
            copySyncs = m_compaction->mirrorSyncs;
    }
    m_dirty = false;
    m_syncs->begin();
    m_store->m_syncThread->post(
        [syncs = m_syncs, failures = m_store->m_syncFailures, descriptor, path = m_path, copyDescriptor, copySyncs] {
            QString reason;
            bool diskFull = false;
            bool synced = FileSync::syncDescriptor(descriptor, path, &reason, &diskFull);
            FileSync::closeDescriptor(descriptor);
            if (copyDescriptor >= 0) {
                QString copyReason;
                bool copyFull = false;
                const bool copySynced
                    = FileSync::syncDescriptor(copyDescriptor, compactionCopyPath(path), &copyReason, &copyFull);
                FileSync::closeDescriptor(copyDescriptor);
                if (!copySynced && !copySyncs->failBeforeSwap(copyReason, copyFull) && synced) {
                    synced = false;
                    reason = copyReason;
                    diskFull = copyFull;
                }
            }
            if (!synced)
                ++*failures;
            syncs->end(synced ? QString() : reason, !synced && diskFull);
        });
}

void Box::syncNow()
{
    m_syncs->wait();
    takeSyncFailures();
    // Bytes past the last whole frame that could not be cut before (a failed write's, or a clear's
    // whose cut failed) are cut now, so that the sync leaves the file as the box holds it.
    if (m_tailUncertain && m_file.isOpen()) {
        m_tailUncertain = !m_file.resize(m_fileSize);
        m_dirty = m_dirty || !m_tailUncertain;
    }
    if (!m_dirty)
        return;
    m_dirty = false;
    QString reason;
    bool diskFull = false;
    if (!FileSync::syncData(m_file, &reason, &diskFull)) {
        ++*m_store->m_syncFailures;
        keepSyncFailure(reason, diskFull);
    }
    // The copy that takes every write too is not the box file yet: its failure ends the compaction.
    if (m_compaction && m_compaction->mirror.isOpen() && !FileSync::syncData(m_compaction->mirror, &reason, &diskFull))
        stopMirroring(reason, diskFull);
}

void Box::cutLater()
{
    const int descriptor = FileSync::duplicate(m_file);
    if (descriptor < 0) {
        if (!m_file.resize(0))
            throw StoreError(QStringLiteral("Cannot clear box %1: %2").arg(m_name, m_file.errorString()));
        return;
    }
    // The cut waits on the disk as a sync does, on a busy one for tens of milliseconds: it runs on
    // the sync thread, after the syncs before it and before those after it. The file holds every
    // record until it has run, and none after; the next write waits for it.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    m_cutFailed = failed;
    m_syncs->begin();
    m_store->m_syncThread->post(
        [syncs = m_syncs, failures = m_store->m_syncFailures, failed, descriptor, path = m_path] {
            QString reason;
            const bool cut = FileSync::cutDescriptor(descriptor, path, 0, &reason);
            FileSync::closeDescriptor(descriptor);
            if (!cut) {
                failed->store(true);
                ++*failures;
            }
            syncs->end(cut ? QString() : QStringLiteral("its file cannot be emptied: %1").arg(reason));
        });
}

void Box::settleCut(CutWait wait)
{
    if (!m_cutFailed)
        return;
    if (wait == CutWait::untilDone)
        m_syncs->wait();
    else if (m_syncs->busy())
        return;
    // A cut that failed leaves the records on the disk past the box's end: the next write, sync
    // or close cuts them here.
    if (std::exchange(m_cutFailed, nullptr)->load())
        m_tailUncertain = true;
}

void Box::releaseReplacedFile(int descriptor)
{
    // The last descriptor of a replaced file frees its blocks: megabytes of a large box.
    if (descriptor >= 0)
        m_store->m_syncThread->post([descriptor] { FileSync::closeDescriptor(descriptor); });
}

void Box::syncFolderLater()
{
    m_syncs->begin();
    m_store->m_syncThread->post([syncs = m_syncs, folder = QFileInfo(m_path).absolutePath()] {
        // The renamed file is whole either way; without the folder's sync a crash may bring the
        // old name back, and with it the old file, which misses what was written since.
        syncs->end(
            FileSync::syncFolder(folder) ? QString() : QStringLiteral("the folder %1 cannot be synced").arg(folder));
    });
}

void Box::flush()
{
    // Nothing can have been written to a box that is not open.
    if (m_state != State::open)
        return;
    syncNow();
    reportSyncFailures();
}

QCoro::Task<void> Box::flushed()
{
    if (m_state != State::open)
        co_return;
    const QPointer<Box> self(this);
    const QString name = m_name;
    auto done = std::make_shared<QPromise<void>>();
    auto synced = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> future = done->future();
    done->start();
    m_store->afterWritesSynced([done, synced](bool allSynced) {
        synced->store(allSynced);
        done->finish();
    });
    co_await future;
    if (!self)
        co_return;
    reportSyncFailures();
    if (!synced->load())
        throw StoreError(
            QStringLiteral("Box %1 may not have reached the disk: a sync of the store failed meanwhile").arg(name));
}

void Box::reportSyncFailures()
{
    if (m_state != State::open)
        return;
    takeSyncFailures();
    if (!m_syncError.isEmpty()) {
        const bool diskFull = std::exchange(m_syncDiskFull, false);
        throw StoreError(
            QStringLiteral("Box %1 did not reach the disk: %2").arg(m_name, std::exchange(m_syncError, {})),
            diskFull ? StoreError::Kind::diskFull : StoreError::Kind::failure);
    }
}

BoxKey Box::add(std::shared_ptr<Record> record)
{
    ready();
    const BoxKey key = nextIntKey();
    put(key, std::move(record));
    return key;
}

QList<BoxKey> Box::addAll(const std::vector<std::shared_ptr<Record>>& records)
{
    ready();
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> keyed;
    keyed.reserve(records.size());
    QList<BoxKey> keys;
    keys.reserve(qsizetype(records.size()));
    BoxKey key = records.empty() ? BoxKey() : nextIntKey();
    for (const auto& record : records) {
        keyed.emplace_back(key, record);
        keys.append(key);
        key = BoxKey(key.toInt() + 1);
    }
    putAll(keyed);
    return keys;
}

void Box::put(const BoxKey& key, std::shared_ptr<Record> record)
{
    putAll({{key, std::move(record)}});
}

void Box::putAll(const std::vector<std::pair<BoxKey, std::shared_ptr<Record>>>& records)
{
    ready();
    if (records.empty())
        return;
    for (const auto& [key, record] : records)
        checkCanStore(key, record);

    // Frames go out in slices of about a megabyte: a reused buffer stays in the cache, where one
    // buffer for a large batch would first have to be faulted in page by page.
    constexpr qsizetype sliceSize = 1 << 20;
    const qint64 sizeBefore = m_fileSize;
    QByteArray frames;
    BinaryWriter value(512);
    std::vector<std::pair<qint64, quint32>> placed;
    placed.reserve(records.size());
    try {
        for (const auto& [key, record] : records) {
            value.clear();
            m_store->registry().writeRecord(value, *record);
            const qint64 at = frames.size();
            Frame::append(frames, key, value.constData(), value.size());
            placed.emplace_back(m_fileSize + at, quint32(frames.size() - at));
            if (frames.size() >= sliceSize) {
                appendToFile(frames);
                frames.resize(0);
            }
        }
        appendToFile(frames);
    } catch (...) {
        // Nothing of a batch that failed half way stays in the file.
        if (m_fileSize != sizeBefore || m_tailUncertain)
            truncateTo(sizeBefore);
        throw;
    }

    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [key, record] = records[i];
        // New keys past the last one (a batch of adds) go straight to the end.
        const Entry entry {record, placed[i].first, placed[i].second};
        const auto [it, inserted] = m_entries.try_emplace(key, entry);
        if (!inserted) {
            ++m_deadFrames;
            if (it->second.record != record)
                forget(it->second);
            it->second = entry;
        }
        link(key, record);
    }
    if (isWatchedByKey()) {
        QList<BoxKey> keys;
        keys.reserve(qsizetype(records.size()));
        for (const auto& entry : records)
            keys.append(entry.first);
        Q_EMIT keysWritten(keys);
    }
    Q_EMIT changed();
}

void Box::delete_(const BoxKey& key)
{
    deleteAll({key});
}

void Box::deleteAll(const QList<BoxKey>& keys)
{
    ready();
    // A key named twice must still be deleted (and written) once.
    std::vector<BoxKey> present;
    present.reserve(std::min(std::size_t(keys.size()), m_entries.size()));
    for (const BoxKey& key : keys) {
        if (m_entries.contains(key))
            present.push_back(key);
    }
    if (present.empty())
        return;
    if (!std::is_sorted(present.begin(), present.end()))
        std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());

    QByteArray frames;
    frames.reserve(qsizetype(present.size()) * 12);
    for (const BoxKey& key : present)
        Frame::appendDeletion(frames, key);
    appendToFile(frames);
    QList<BoxKey> removed;
    if (isWatchedByKey())
        removed = QList<BoxKey>(present.begin(), present.end());
    // One pass over the chunks the keys fall in, however many there are.
    m_entries.eraseSorted(present.begin(), present.end(), [this](const auto& leaving) { forget(leaving.second); });
    // The record's frame and the deletion frame are both dead now.
    m_deadFrames += 2 * qint64(present.size());
    if (!removed.isEmpty())
        Q_EMIT keysWritten(removed);
    Q_EMIT changed();
}

int Box::clear()
{
    const int count = length();
    if (!m_file.isOpen())
        throw StoreError(QStringLiteral("Box %1 is closed.").arg(m_name));
    // A copy of frames about to go is of no use, and its round must not read a cut file.
    abandonCompaction();
    // Cutting a large file in place frees its blocks in the call, for tens of milliseconds: an empty
    // file is renamed over it instead, and the old one's blocks go with its last descriptor, closed
    // on the sync thread. A smaller one is cut on the sync thread. Either way the file holds every
    // record or none.
    constexpr qint64 cutInPlaceAtMost = 8 * 1024 * 1024;
    bool emptied = false;
    if (m_fileSize > cutInPlaceAtMost) {
        const QString emptyPath = compactionCopyPath(m_path);
        QFile empty(emptyPath);
        if (empty.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            empty.close();
            const int replaced = FileSync::holdPastReplace(m_file);
            m_file.close();
            QString error;
            emptied = FileSync::replaceFile(emptyPath, m_path, &error);
            releaseReplacedFile(replaced);
            if (!emptied)
                QFile::remove(emptyPath);
            openFile();
            if (emptied)
                syncFolderLater();
        }
    }
    if (!emptied)
        cutLater();
    m_fileSize = 0;
    m_tailUncertain = false;
    const QList<BoxKey> removed = count > 0 && isWatchedByKey() ? keys() : QList<BoxKey>();
    // A year of records, their keys and the bytes they were read from take longer to free than a
    // turn may: they go on another thread, once nothing here can reach them.
    std::shared_ptr<const QByteArray> bytes = std::move(m_loadedBytes);
    detachAll();
    Entries leaving;
    std::swap(leaving, m_entries);
    if (count > 0)
        releaseBehind(std::make_pair(std::move(leaving), std::move(bytes)));
    m_deadFrames = 0;
    markDirty();
    if (!removed.isEmpty())
        Q_EMIT keysWritten(removed);
    if (count > 0)
        Q_EMIT changed();
    return count;
}

bool Box::wantsCompaction(qint64 deadFrames, qint64 liveFrames)
{
    return deadFrames >= compactionMinimumDeadFrames && deadFrames > liveFrames;
}

bool Box::wantsCompaction() const
{
    return wantsCompaction(m_deadFrames, qint64(m_entries.size()));
}

QString Box::compactionCopyPath(const QString& boxPath)
{
    return boxPath + QStringLiteral(".tmp");
}

void Box::compact()
{
    ready();
    abandonCompaction();
    compactFile();
}

void Box::startCompaction()
{
    ready();
    settleCut(CutWait::no);
    // The copy is read from the file, which a clear's cut in flight still has to empty.
    if (isCompacting() || !m_file.isOpen() || m_cutFailed)
        return;
    m_compaction = std::make_unique<Compaction>();
    m_compaction->frames.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries)
        m_compaction->frames.emplace_back(entry.offset(), entry.length);
    m_compaction->snapshotSize = m_fileSize;
    m_compaction->deadAtStart = m_deadFrames;
    m_compaction->copiedUpTo = m_fileSize;
    postCompactionRound(m_compaction->frames, true);
}

void Box::postCompactionRound(std::vector<std::pair<qint64, qint64>> ranges, bool startsCopy)
{
    auto round = std::make_shared<CompactionRound>();
    round->boxPath = m_path;
    round->copyPath = compactionCopyPath(m_path);
    round->ranges = std::move(ranges);
    round->startsCopy = startsCopy;
    m_compaction->round = round;
    m_compactionCopies->begin();
    m_store->m_compactionThread->post([round, copies = m_compactionCopies] {
        round->run();
        copies->end();
    });
}

void Box::continueCompaction()
{
    if (!m_compaction || m_compactionCopies->busy())
        return;
    Compaction& compaction = *m_compaction;
    if (!compaction.round->error.isEmpty()) {
        dropCompaction(compaction.round->error, compaction.round->diskFull);
        return;
    }
    // The copy's last sync has ended; whatever was written since is in both files.
    if (compaction.isMirroring()) {
        swapInCompactedFile();
        return;
    }
    // Frames appended while the round ran: copy them too, in the order they were written, so the
    // copy replays to the same records.
    if (m_fileSize > compaction.copiedUpTo) {
        const qint64 tail = m_fileSize - compaction.copiedUpTo;
        ++compaction.rounds;
        if (tail > compactionLastRoundMaximumBytes && compaction.rounds < compactionRoundsAtMost) {
            postCompactionRound({{compaction.copiedUpTo, tail}}, false);
            compaction.copiedUpTo = m_fileSize;
            return;
        }
        startMirroring();
        return;
    }
    swapInCompactedFile();
}

void Box::startMirroring()
{
    Compaction& compaction = *m_compaction;
    const qint64 tail = m_fileSize - compaction.copiedUpTo;
    QFile source(m_path);
    QByteArray rest;
    if (!source.open(QIODevice::ReadOnly) || !source.seek(compaction.copiedUpTo)
        || (rest = source.read(tail)).size() != tail) {
        dropCompaction(source.errorString(), false);
        return;
    }
    source.close();
    QString reason;
    bool diskFull = false;
    compaction.mirror.setFileName(compactionCopyPath(m_path));
    if (!compaction.mirror.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || FileSync::writeAll(compaction.mirror, rest, &reason, &diskFull) != rest.size()) {
        dropCompaction(reason.isEmpty() ? compaction.mirror.errorString() : reason, diskFull);
        return;
    }
    compaction.copiedUpTo = m_fileSize;
    compaction.mirrorSyncs = std::make_shared<MirrorSyncs>();
    // The copy's sync alone: a round with nothing to copy.
    postCompactionRound({}, false);
}

void Box::mirrorToCopy(const QByteArray& frames)
{
    QString reason;
    bool diskFull = false;
    if (FileSync::writeAll(m_compaction->mirror, frames, &reason, &diskFull) != frames.size())
        stopMirroring(reason, diskFull);
}

void Box::stopMirroring(const QString& reason, bool diskFull)
{
    // The box's own file is whole; only the copy falls behind, and is given up.
    m_compaction->mirror.close();
    if (m_compactionCopies->busy())
        m_compaction->mirrorSyncs->failBeforeSwap(reason, diskFull);
    else
        dropCompaction(reason, diskFull);
}

void Box::dropCompaction(const QString& reason, bool diskFull)
{
    qCWarning(lcStore).noquote() << QStringLiteral("Cannot compact box %1: %2").arg(m_name, reason);
    if (diskFull)
        m_store->noteDiskFull();
    abandonCompaction();
}

void Box::swapInCompactedFile()
{
    Compaction& compaction = *m_compaction;
    const QString copyPath = compactionCopyPath(m_path);
    // Where each live frame sits in the copy: the frames live at the start in the order copied,
    // then the box file's bytes from the snapshot on, as they were.
    qint64 copiedFrames = 0;
    for (const auto& frame : compaction.frames)
        copiedFrames += frame.second;
    std::vector<qint64> newOffsets;
    newOffsets.reserve(m_entries.size());
    std::size_t next = 0;
    qint64 at = 0;
    for (const auto& [key, entry] : m_entries) {
        if (entry.offset() >= compaction.snapshotSize) {
            newOffsets.push_back(copiedFrames + entry.offset() - compaction.snapshotSize);
            continue;
        }
        // Frames from before the snapshot that are still live keep their key order among the copied ones.
        while (next < compaction.frames.size() && compaction.frames[next].first != entry.offset())
            at += compaction.frames[next++].second;
        if (next == compaction.frames.size()) {
            qCWarning(lcStore).noquote()
                << QStringLiteral("Cannot compact box %1: a frame is missing from its copy.").arg(m_name);
            QFile::remove(copyPath);
            m_compaction.reset();
            return;
        }
        newOffsets.push_back(at);
        at += compaction.frames[next++].second;
    }

    if (compaction.isMirroring()) {
        QString failure;
        bool diskFull = false;
        const qint64 expected = copiedFrames + m_fileSize - compaction.snapshotSize;
        if (compaction.mirror.isOpen() && compaction.mirror.size() != expected)
            compaction.mirrorSyncs->failBeforeSwap(
                QStringLiteral("its copy holds %1 bytes, not %2.").arg(compaction.mirror.size()).arg(expected), false);
        if (!compaction.mirrorSyncs->beginSwap(&failure, &diskFull)) {
            dropCompaction(failure, diskFull);
            return;
        }
        compaction.mirror.close();
    }
    QString error;
    if (!swapInCopy(copyPath, newOffsets, !compaction.isMirroring(), &error)) {
        if (compaction.isMirroring())
            compaction.mirrorSyncs->swapFailed();
        m_compaction.reset();
        qCWarning(lcStore).noquote() << QStringLiteral("Cannot compact box %1: %2").arg(m_name, error);
        try {
            openFile();
        } catch (const StoreError& e) {
            qCWarning(lcStore).noquote() << e.message();
        }
        return;
    }
    m_deadFrames = std::max<qint64>(0, m_deadFrames - compaction.deadAtStart);
    m_compaction.reset();
    m_store->noteCompactionFitted();
    try {
        openFile();
    } catch (const StoreError& e) {
        // Writes fail as to a closed box; nothing stored is lost, the new file holds it all.
        qCWarning(lcStore).noquote() << e.message();
    }
}

void Box::abandonCompaction()
{
    if (!m_compaction)
        return;
    m_compactionCopies->wait();
    m_compaction->mirror.close();
    QFile::remove(compactionCopyPath(m_path));
    m_compaction.reset();
}

namespace {

// A file mapped for reading, unmapped on the store's sync thread once given up: unmapping a large
// box file's pages takes long enough to hold the event loop. The bytes are copied before then.
class MappedForCopy
{
public:
    MappedForCopy(QFile& file, qint64 size, SyncWorker& unmapper)
        : m_unmapper(unmapper)
    {
#if defined(Q_OS_UNIX)
        if (size > 0 && quint64(size) <= std::numeric_limits<std::size_t>::max()) {
            void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, file.handle(), 0);
            if (mapped != MAP_FAILED) {
                m_mapped = mapped;
                m_size = std::size_t(size);
            }
        }
#else
        Q_UNUSED(file);
        Q_UNUSED(size);
#endif
    }
    ~MappedForCopy()
    {
#if defined(Q_OS_UNIX)
        if (m_mapped)
            m_unmapper.post([mapped = m_mapped, size = m_size] { ::munmap(mapped, size); });
#endif
    }
    MappedForCopy(const MappedForCopy&) = delete;
    MappedForCopy& operator=(const MappedForCopy&) = delete;

    const char* data() const
    {
        return static_cast<const char*>(m_mapped);
    }

private:
    SyncWorker& m_unmapper;
    void* m_mapped = nullptr;
    std::size_t m_size = 0;
};

} // namespace

void Box::compactFile()
{
    settleCut(CutWait::untilDone);
    const QString tempPath = compactionCopyPath(m_path);
    QFile source(m_path);
    if (!source.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("Cannot compact box %1: %2").arg(m_name, source.errorString()));
    const qint64 size = source.size();
    // Lives to the end, past the rename, and is unmapped off the event loop.
    const MappedForCopy mapping(source, size, *m_store->m_syncThread);
    const char* data = mapping.data();
    QByteArray readBytes;
    if (size > 0 && !data) {
        readBytes = source.readAll();
        data = readBytes.constData();
    }

    QByteArray live;
    qint64 liveSize = 0;
    for (const auto& [key, entry] : m_entries)
        liveSize += entry.length;
    live.reserve(liveSize);
    std::vector<qint64> newOffsets;
    newOffsets.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries) {
        if (entry.offset() + entry.length > size)
            throw StoreError(QStringLiteral("Cannot compact box %1: its file is shorter than expected.").arg(m_name));
        newOffsets.push_back(live.size());
        live.append(data + entry.offset(), entry.length);
    }
    source.close();

    QFile temp(tempPath);
    QString failure;
    bool diskFull = false;
    // Unbuffered: the copy is whole in the kernel before its sync, and the rename makes it the box.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || FileSync::writeAll(temp, live, &failure, &diskFull) != live.size()
        || !FileSync::syncData(temp, &failure, &diskFull)) {
        const QString reason = failure.isEmpty() ? temp.errorString() : failure;
        temp.close();
        QFile::remove(tempPath);
        if (diskFull)
            m_store->noteDiskFull();
        throw StoreError(QStringLiteral("Cannot compact box %1: %2").arg(m_name, reason),
            diskFull ? StoreError::Kind::diskFull : StoreError::Kind::failure);
    }
    temp.close();

    QString error;
    if (!swapInCopy(tempPath, newOffsets, true, &error)) {
        openFile();
        throw StoreError(QStringLiteral("Cannot compact box %1: %2").arg(m_name, error));
    }
    m_deadFrames = 0;
    openFile();
}

bool Box::swapInCopy(const QString& copyPath, const std::vector<qint64>& newOffsets, bool copySynced, QString* error)
{
    // The file about to be replaced needs no sync of its own: every live frame is in the copy, synced
    // after the last of them was written.
    const int replaced = FileSync::holdPastReplace(m_file);
    m_file.close();
    const bool renamed = FileSync::replaceFile(copyPath, m_path, error);
    releaseReplacedFile(replaced);
    if (!renamed) {
        QFile::remove(copyPath);
        return false;
    }
    std::size_t i = 0;
    for (auto& [key, entry] : m_entries)
        entry.setOffset(newOffsets[i++]);
    // Writes whose sync is still due were made to the copy too: the box stays due for it.
    if (copySynced)
        m_dirty = false;
    m_tailUncertain = false;
    syncFolderLater();
    return true;
}
