#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Store;

// Writes whose outcome is unknown: the request went out and no answer of the backend's came back
// (a timeout, a connection lost, a proxy's error page), so the backend may hold the record. Kept
// per path and guid in "unconfirmed_writes.json" in the store folder, so that a restart keeps
// them: {"<path>": {"<guid>": <marked at, ms since the epoch>}}. An unreadable file is copied aside
// and its marks are not known: every insert is then in doubt (sent as an update first), from the
// time the file was last written, until its own write settles or an upload pass finds nothing left
// to send. That doubt is kept in the file as the path "*" with the guid "*".
//
// This process's marks are its own truth, changed at once; the file follows. With a store, the
// changes of one turn of the event loop are written once, on the store's sync thread (temporary
// file, sync, rename, folder sync), in order with the store's own syncs: a mark that is cleared
// leaves the file only once the boxes' writes made before the clear are on the disk, so that a
// record marked uploaded there is never left without its mark by a power cut. Without a store the
// file is written at once, on the caller's thread.
class WriteJournal
{
public:
    // An empty folder keeps the marks in memory only.
    explicit WriteJournal(QString folder, Store* store = nullptr);
    ~WriteJournal();
    WriteJournal(const WriteJournal&) = delete;
    WriteJournal& operator=(const WriteJournal&) = delete;

    static QString fileName() { return QStringLiteral("unconfirmed_writes.json"); }
    QString path() const;
    Store* store() const { return m_store; }
    // Made for a store that has gone since: a new journal is due.
    bool lostItsStore() const { return m_hadStore && !m_store; }
    // When this journal was made: a mark older than it was left by an earlier process.
    QDateTime madeAt() const { return m_madeAt; }

    // Whether an insert of the guid is in doubt: marked, or in doubt with every other one.
    bool isMarked(const QString& path, const QString& guid);
    // When the write was marked; none when it is not.
    std::optional<QDateTime> markedAt(const QString& path, const QString& guid);
    // The same for an insert about to be sent: while every insert is in doubt, one that has no mark
    // and no settled answer is given a mark from the time the doubt began.
    std::optional<QDateTime> insertMarkedAt(const QString& path, const QString& guid);
    // Marking again keeps the first time. Both return false when the file could not be written
    // (without a store; with one the file follows at the end of the turn); the mark is changed in
    // memory anyway.
    bool mark(const QString& path, const QString& guid, const QDateTime& at = QDateTime::currentDateTimeUtc());
    bool clear(const QString& path, const QString& guid);
    // The mark with a new time, for a write whose outcome is unknown once more.
    void markAgain(const QString& path, const QString& guid, const QDateTime& at = QDateTime::currentDateTimeUtc());
    // Marks and returns once the file holds the mark (or could not be written: false), so that the
    // request it guards can go out.
    QCoro::Task<bool> markOnDisk(
        const QString& path, const QString& guid, const QDateTime& at = QDateTime::currentDateTimeUtc());
    // Clears the mark for this process at once; the file loses it after the store's sync of every
    // write made before the end of this turn: the caller of a write stores what its answer means
    // right after the write returns, in the same turn. A process that dies before keeps the mark,
    // which only makes its next write of the guid an update first; a record it stored as uploaded
    // is never written again, so the upload pass settles such marks (settleAnsweredInserts).
    void clearLater(const QString& path, const QString& guid);
    int count();
    // When each mark was made (and since when every insert is in doubt, when it is), for the
    // moment every write held back after one may go again.
    QList<QDateTime> markTimes();
    // The guids of the path the file held marked when it was read (an earlier process's marks),
    // still marked: given once, for the upload pass to settle those whose answers were stored.
    QStringList takeInheritedMarks(const QString& path);

    // Whether every insert without a settled answer is in doubt (the journal was unreadable).
    bool doubtsEveryInsert();
    // An upload pass over every row found no record left to send: the doubt over every insert
    // ends (the marks it gave the writes asked about since stay until their own answers).
    void everyInsertSettled();
    // How many writes have asked a journal of this process about their guid so far: a pass during
    // which the count stays the same has written nothing.
    static quint64 lookups();

    // Blocks until the file holds every change made so far (syncing the store first, so that the
    // clears waiting for it go too). For tests and for leaving a store.
    void waitUntilWritten();

    struct Disk;

private:
    // Reads the file again when it changed since it was last read or written here, unless this
    // journal's own changes are still on their way to it.
    void refresh();
    void loadFile();
    // Takes in what the file holds; true when it was unreadable and the doubt is to be written.
    bool readFile();
    bool writeNow();
    // The end of a turn: hands what changed in it to the store's sync thread, as one write.
    void writeTurn();
    void queueTurn();
    static QString key(const QString& path, const QString& guid);

    QString m_folder;
    QDateTime m_madeAt = QDateTime::currentDateTimeUtc();
    QPointer<Store> m_store;
    bool m_hadStore = false;
    QHash<QString, qint64> m_marks; // key -> milliseconds since the epoch, UTC
    // Since when every insert is in doubt (the journal was unreadable); -1 when none is. A write
    // asked about while it lasts gets a mark of its own, unless its answer settled it already.
    qint64 m_doubtSince = -1;
    QSet<QString> m_settledInDoubt;
    // Keys the file held when it was read, not handed out yet.
    QSet<QString> m_inherited;
    bool m_loaded = false;
    // Shared with the writes on the sync thread: what the file holds, and whether writes are out.
    std::shared_ptr<Disk> m_disk;

    // What this turn changed, for the file.
    QHash<QString, qint64> m_turnMarks;
    QSet<QString> m_turnClears; // cleared once the store's syncs of this turn are done
    bool m_turnEndsDoubt = false;
    struct Waiter;
    std::shared_ptr<Waiter> m_turnWaiter; // resumed once the turn's write has ended
    bool m_turnQueued = false;
    // Tells a queued turn whether this journal still exists.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The journal of the open local store (in memory only while none is open).
WriteJournal& writeJournal();
