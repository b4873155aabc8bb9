#pragma once

#include "store/box_key.h"
#include "store/entry_table.h"
#include "store/record.h"
#include "store/record_layout.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QSet>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Store;
struct StoredTexts;
class SyncTracker;
struct LoadedBox;
struct OpeningScans;
template<typename T> class QFuture;

// The records of one box, in ascending key order, backed by its file. Every change is appended
// to the file and handed to the OS before the call returns; the store syncs once per event-loop
// turn. A change that cannot be written throws and leaves the box as it was.
// The end-of-turn sync runs on the store's sync thread; flush() waits for it and syncs whatever was
// written since, so it returns only once every earlier write is on the disk.
// Records read from the file were all checked by their adapters when the box opened; each is built
// the first time it is asked for, and the same instance is given from then on.
// A box the store opens in the background (Store::startOpening) is given while its file is still
// being read: its first use waits for the opening to finish, and fails with the opening's error
// when the file could not be opened.
class Box : public QObject
{
    Q_OBJECT

public:
    // One record's place: 32 bytes, as a large box holds a million of them. Offsets are kept in
    // 48 bits, far past any file that is read whole into memory at opening.
    struct Entry
    {
        Entry() = default;
        Entry(std::shared_ptr<Record> built, qint64 offset, quint32 length, qint64 loadedAt = -1)
            : record(std::move(built))
            , length(length)
        {
            setOffset(offset);
            setLoadedAt(loadedAt);
        }

        // Null while the record is not built yet.
        mutable std::shared_ptr<Record> record;
        quint32 length = 0;

        // Of its frame in the file.
        qint64 offset() const { return joined(m_offsetLow, m_offsetHigh); }
        void setOffset(qint64 offset) { split(offset, m_offsetLow, m_offsetHigh); }
        // Of its frame in the bytes read at opening while the record is not built, else -1.
        qint64 loadedAt() const
        {
            const qint64 at = joined(m_loadedLow, m_loadedHigh);
            return at == notLoaded ? -1 : at;
        }
        void setLoadedAt(qint64 at) const { split(at < 0 ? notLoaded : at, m_loadedLow, m_loadedHigh); }
        // No frame starts past this.
        static constexpr qint64 maximumOffset = (qint64(1) << 48) - 2;

    private:
        static constexpr qint64 notLoaded = maximumOffset + 1;
        static qint64 joined(quint32 low, quint16 high) { return qint64(low) | (qint64(high) << 32); }
        static void split(qint64 value, quint32& low, quint16& high)
        {
            Q_ASSERT(value >= 0 && value <= notLoaded);
            low = quint32(value);
            high = quint16(quint64(value) >> 32);
        }

        quint32 m_offsetLow = 0;
        quint16 m_offsetHigh = 0;
        mutable quint16 m_loadedHigh = quint16(notLoaded >> 32);
        mutable quint32 m_loadedLow = quint32(notLoaded);
    };
    using Entries = EntryTable<BoxKey, Entry>;

    ~Box() override;

    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }

    int length() const
    {
        ready();
        return int(m_entries.size());
    }
    bool isEmpty() const
    {
        ready();
        return m_entries.empty();
    }
    bool containsKey(const BoxKey& key) const
    {
        ready();
        return m_entries.contains(key);
    }

    std::shared_ptr<Record> get(const BoxKey& key) const;
    template<class T> std::shared_ptr<T> getAs(const BoxKey& key) const
    {
        return std::dynamic_pointer_cast<T>(get(key));
    }

    // Whether the box holds the key and, when its record is built already, that record; never
    // builds it. For a lookup that knows what an unbuilt record's stored bytes say: an entry
    // stays unbuilt only while nothing has written it since the box was read.
    struct Held
    {
        bool held = false;
        const Record* built = nullptr;
    };
    Held heldAt(const BoxKey& key) const
    {
        ready();
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return {};
        return {true, it->second.record.get()};
    }
    // heldAt for each of `keys`, given in ascending order, in one walk of the box: for a lookup's
    // group of a year of records.
    template<class F> void heldAtEach(const std::vector<BoxKey>& keys, F&& visit) const
    {
        ready();
        auto it = m_entries.begin();
        const auto end = m_entries.end();
        for (const BoxKey& key : keys) {
            if (it == end || it->first != key)
                it = m_entries.lower_bound(key);
            if (it == end || it->first != key) {
                visit(key, Held {});
                continue;
            }
            visit(key, Held {true, it->second.record.get()});
            ++it;
        }
    }

    // Visits, in key order, the records built already among the keys before `end`, building none.
    template<class F> void forEachBuiltBefore(const BoxKey& end, F&& visit) const
    {
        ready();
        const auto stop = m_entries.lower_bound(end);
        for (auto it = m_entries.begin(); it != stop; ++it) {
            if (it->second.record)
                visit(it->first, *it->second.record);
        }
    }

    QList<BoxKey> keys() const;
    std::vector<std::shared_ptr<Record>> values() const;
    template<class T> std::vector<std::shared_ptr<T>> valuesAs() const
    {
        buildAll();
        std::vector<std::shared_ptr<T>> out;
        out.reserve(m_entries.size());
        for (const auto& [key, entry] : m_entries) {
            if (auto typed = std::dynamic_pointer_cast<T>(entry.record))
                out.push_back(std::move(typed));
        }
        return out;
    }
    // Builds every record not built yet; from then on forEach() only reads, and another thread may
    // walk the box while this one leaves it alone.
    void buildAll() const;
    // Visits every record in key order without copying the list; the visit must not change the box.
    template<class F> void forEach(F&& visit) const
    {
        buildAll();
        for (const auto& [key, entry] : m_entries)
            visit(key, entry.record);
    }

    // What a stored bool field says without building records: visits every key in key order with
    // its record when that is built (`stored` empty: ask the record), else with the bool its bytes
    // hold under field `number` (the later one of a repeated number). `stored` is also empty when
    // the bytes hold no bool there (absent, empty or another kind): build the record to know.
    void peekStoredBool(quint8 number,
        const std::function<void(const BoxKey& key, const Record* built, std::optional<bool> stored)>& visit) const;
    // What a stored field holds without building records: visits every key in key order with its
    // record when that is built (`stored` null: ask the record), else with the value its bytes hold
    // under field `number` (a null value when the field is absent; the later one of a repeated
    // number). `stored` is also null when the bytes cannot be read here: build the record to know.
    void peekStoredValue(quint8 number,
        const std::function<void(const BoxKey& key, const Record* built, const StoreValue* stored)>& visit) const;
    // The same for at most `count` keys from `from` on (the first key when empty), so that a walk
    // of a large box can be spread over many event-loop turns. Returns the key to go on from, or
    // empty once the walk has passed the last key. Keys stored meanwhile behind the point reached
    // are not visited: a walker follows the writes itself (keysWritten).
    std::optional<BoxKey> peekStoredValueSlice(quint8 number, const std::optional<BoxKey>& from, qsizetype count,
        const std::function<void(const BoxKey& key, const Record* built, const StoreValue* stored)>& visit) const;
    // As peekStoredValueSlice for several fields at once: `stored` points at one value per number of
    // `numbers`, in their order (null values for fields absent), or is null when the record is built
    // or its bytes cannot be read here.
    std::optional<BoxKey> peekStoredValuesSlice(const std::vector<quint8>& numbers, const std::optional<BoxKey>& from,
        qsizetype count,
        const std::function<void(const BoxKey& key, const Record* built, const StoreValue* stored)>& visit) const;
    // Builds the records not built yet among at most `count` keys from `from` on (the first key
    // when empty), so that building a large box can be spread over many event-loop turns. Returns
    // the key to go on from, or empty once every record is built or the last key is passed.
    std::optional<BoxKey> buildSlice(const std::optional<BoxKey>& from, qsizetype count) const;
    // The keys whose stored text field `number` holds one of `texts`, in key order, read from the
    // stored bytes on as many threads as pay, without building a record; a record built already
    // is asked through `ofBuilt`. For a large box just opened, faster than any lookup made of it.
    std::vector<BoxKey> keysWithStoredText(quint8 number, const QSet<QString>& texts,
        const std::function<std::optional<QString>(const Record&)>& ofBuilt) const;
    // The keys, in key order, of the records not built yet whose stored bool fields `number` and
    // `also` (when not negative) both hold true, read from the stored bytes on as many threads as
    // pay. A built record, or one whose bytes hold no bool there, is not among them: ask it.
    std::vector<BoxKey> unbuiltKeysWithStoredFlags(quint8 number, int also) const;
    // One slice of that scan, on this thread, so that it can be spread over event-loop turns: at most
    // `count` keys from `from` on (the first key when empty), in key order, those the scan gives to
    // `settled` and every other one to `others`. Returns the key to go on from, or empty once the
    // walk has passed the last key.
    std::optional<BoxKey> storedFlagsSlice(quint8 number, int also, const std::optional<BoxKey>& from, qsizetype count,
        std::vector<BoxKey>& settled, std::vector<BoxKey>& others) const;
    // One slice of that scan, on this thread, so that it can be spread over event-loop turns
    // (keysWithStoredTextBehind): at most `count` keys from `from` on (the first key when empty);
    // those that hold one of the texts are appended to `found` in key order. Returns the key to go
    // on from, or empty once the walk has passed the last key.
    std::optional<BoxKey> keysWithStoredTextSlice(quint8 number, const StoredTexts& texts,
        const std::function<std::optional<QString>(const Record&)>& ofBuilt, const std::optional<BoxKey>& from,
        qsizetype count, std::vector<BoxKey>& found) const;
    // The same scan, made by the worker that reads the file of a box still opening: `found` is
    // given the keys on the event loop once the box is open, before opened() and its first reader.
    // False when the box is not opening or its worker is past the point where it scans.
    bool scanWhileOpening(quint8 number, const QSet<QString>& texts,
        std::function<std::optional<QString>(const Record&)> ofBuilt,
        std::function<void(const std::vector<BoxKey>&)> found);
    // Records read at opening that nobody has asked for yet.
    qint64 unbuiltCount() const
    {
        ready();
        return m_unbuilt;
    }

    // Stores the record under the next free integer key and returns that key.
    BoxKey add(std::shared_ptr<Record> record);
    QList<BoxKey> addAll(const std::vector<std::shared_ptr<Record>>& records);
    void put(const BoxKey& key, std::shared_ptr<Record> record);
    // Many records in one buffer, one write and one sync.
    void putAll(const std::vector<std::pair<BoxKey, std::shared_ptr<Record>>>& records);
    void delete_(const BoxKey& key);
    void deleteAll(const QList<BoxKey>& keys);
    // Removes every record; returns how many there were. The box is empty from the call on; its
    // file may be emptied on the sync thread, and the next write waits for that.
    int clear();

    // Hands every write made so far to the disk now (a completed sale does this). Fails when this
    // sync, or an end-of-turn sync since the last flush, did not reach the disk.
    void flush();
    // The same guarantee, awaited without blocking the event loop: the caller resumes once every
    // write made to the store before the call is on the disk (the syncs run on the store's sync
    // thread), and raises what flush() raises. As a failed sync of the store's may have been
    // reported already by another flush meanwhile, any failed sync while it waits raises too.
    // Returns at once for a box that is not open, and without a word when the box closes meanwhile
    // (closing synced what it held).
    QCoro::Task<void> flushed();
    // Raises what flush() raises for the syncs that have ended, without syncing or waiting.
    void reportSyncFailures();

    int deadFrames() const
    {
        ready();
        return int(m_deadFrames);
    }
    bool wantsCompaction() const;
    // Most frames of the file are dead: a rewrite with the live ones alone pays.
    static bool wantsCompaction(qint64 deadFrames, qint64 liveFrames);
    // Where a compaction writes the copy that is then renamed over the box file.
    static QString compactionCopyPath(const QString& boxPath);
    // Rewrites the file with only its live frames: temporary file, sync, rename over the old one.
    // Waits for a compaction that the end of a turn started, and does the work at once.
    void compact();
    // Still being read behind the first screen; its first use will wait for it.
    bool isOpening() const { return m_state == State::opening; }
    // Opening, and its file is being read (or has been): not merely given, waiting to be started.
    bool isBeingRead() const;
    // Every read and write is safe and immediate.
    bool isOpen() const { return m_state == State::open; }
    // Its opening failed: every use fails with openingError(), until the store closes it.
    bool hasFailed() const { return m_state == State::failed; }
    const QString& openingError() const { return m_openingError; }
    // This box once its opening has finished, awaited without blocking the event loop (an open box
    // at once). Raises StoreError with the opening's message when it failed, or when the box or
    // the store was closed meanwhile.
    QCoro::Task<Box*> whenOpen();

Q_SIGNALS:
    // Once, on the event loop, when an opening in the background has finished well.
    void opened();
    void changed();
    // Just before changed(): the keys one operation stored or removed (clear() names every key it
    // removed), for a watcher that keeps its own view of the box up to date record by record.
    void keysWritten(const QList<BoxKey>& keys);

private:
    friend class Store;
    struct Opening;
    void answerOpeningScans(OpeningScans& scans);
    enum class State { opening, open, failed };

    // A box whose file is being read on a worker thread; it is open once finishOpening has run.
    Box(Store* store, QString name, QString path);
    // Takes what reading the file found (on the worker, which also kept damaged bytes aside and
    // rewrote or cut a damaged file). Throws StoreError when the box cannot be opened.
    void finishOpening(LoadedBox& loaded);
    // finishOpening, once; a failure is kept, and every later use of the box fails with it.
    void complete(LoadedBox& loaded);
    // Every use of the box's records or file goes through here first.
    void ready() const
    {
        if (m_state != State::open) [[unlikely]]
            awaitOpening();
    }
    void awaitOpening() const;
    // Starts the file's reading, unless started, at the priority of whoever waits for it.
    QFuture<std::shared_ptr<LoadedBox>> startAwaitedOpening();
    void compactFile();
    // Renames the compacted copy, whose frames lie at newOffsets, over the box file (left closed);
    // false, with the copy removed, when the rename fails. `copySynced`: nothing in the copy waits
    // for a sync (else the box stays due for its next one).
    bool swapInCopy(const QString& copyPath, const std::vector<qint64>& newOffsets, bool copySynced, QString* error);
    // The end of a turn's compaction, of a small box too: copied and synced on the compaction
    // thread while the box goes on being written, then swapped in on the event loop. A sync there
    // on a disk busy with other work holds the till for a hundred milliseconds and more.
    void startCompaction();
    bool isCompacting() const { return m_compaction != nullptr; }
    // After a job of the compaction thread ended: the next copy round, the last one, or the swap.
    void continueCompaction();
    void postCompactionRound(std::vector<std::pair<qint64, qint64>> ranges, bool startsCopy);
    // The last round: the small rest is appended to the copy here, every later write goes to both
    // files, and the copy's sync runs on the compaction thread; the swap follows it.
    void startMirroring();
    void mirrorToCopy(const QByteArray& frames);
    // The copy misses a write, or its sync failed: the compaction ends once its job in flight has.
    void stopMirroring(const QString& reason, bool diskFull);
    // A compaction that cannot go on: its copy is removed, the box file stays as it is.
    void dropCompaction(const QString& reason, bool diskFull);
    void swapInCompactedFile();
    // Waits for the compaction's copy in flight and removes the copy.
    void abandonCompaction();

    void openFile();
    void closeFile();
    void appendToFile(const QByteArray& frames);
    // Takes the file back to `size` after a failed write; until that works, nothing is appended.
    void truncateTo(qint64 size);
    // Empties the file on the sync thread (clear()); the box is empty from the call on.
    void cutLater();
    enum class CutWait { no, untilDone };
    // Takes the outcome of the cut in flight, if it has ended (or once it has); a failed one is cut
    // again before the next write.
    void settleCut(CutWait wait);
    // The end-of-turn sync, on the store's sync thread; none starts while one is in flight.
    void startSync();
    bool isSyncing() const;
    // Waits for the syncs in flight, then syncs what was written since, here.
    void syncNow();
    // Failures of the syncs that ended, kept for the next flush() to report.
    void takeSyncFailures();
    void keepSyncFailure(const QString& reason, bool diskFull);
    // The folder's entry for a renamed file, synced on the sync thread; flush() waits for it.
    void syncFolderLater();
    // Closes, on the sync thread, a descriptor that kept a file alive past its replacement.
    void releaseReplacedFile(int descriptor);
    BoxKey nextIntKey() const;
    void checkCanStore(const BoxKey& key, const std::shared_ptr<Record>& record) const;
    void link(const BoxKey& key, const std::shared_ptr<Record>& record);
    static void unlink(const std::shared_ptr<Record>& record);
    void detachAll();
    void markDirty();
    // The entry's record, built from the bytes read at opening if it is not built yet.
    const std::shared_ptr<Record>& recordOf(const BoxKey& key, const Entry& entry) const;
    // An entry leaves the box or gets a new record: its bytes are no longer needed.
    void forget(const Entry& entry);
    void linkBuilt(const BoxKey& key, const Entry& entry) const;
    // Builds the given entries' records, on several threads when they are many.
    void build(const std::vector<std::pair<const BoxKey*, const Entry*>>& unbuilt) const;
    // Once every record read at opening is built.
    void letGoOfLoadedBytes() const;
    bool isWatchedByKey() const;

    Store* m_store;
    QString m_name;
    QString m_path;
    State m_state = State::opening;
    std::unique_ptr<Opening> m_opening; // while the file is being read
    QString m_openingError; // why the opening failed
    QFile m_file;
    qint64 m_fileSize = 0;
    Entries m_entries;
    qint64 m_deadFrames = 0;
    bool m_dirty = false;
    bool m_tailUncertain = false; // a failed write may have left part of a frame at the end
    std::shared_ptr<std::atomic<bool>> m_cutFailed; // while the cut of a clear is in flight
    QString m_syncError; // the last failed sync, until flush() reports it
    bool m_syncDiskFull = false; // one of those found no room on the disk
    // Shared with the jobs on the store's threads, which never touch the box itself.
    std::shared_ptr<SyncTracker> m_syncs; // end-of-turn syncs and folder syncs
    std::shared_ptr<SyncTracker> m_compactionCopies;
    struct Compaction;
    std::unique_ptr<Compaction> m_compaction; // while a compaction runs on the compaction thread
    // The file as read at opening, kept while some of its records are not built.
    mutable std::shared_ptr<const QByteArray> m_loadedBytes;
    mutable qint64 m_unbuilt = 0;
    mutable TextPool m_textPool;
    mutable std::unique_ptr<TextPool::Recent> m_recentTexts = std::make_unique<TextPool::Recent>();
};
