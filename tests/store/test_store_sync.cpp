// The end-of-turn sync, the cut of a cleared box and the compaction of a box run off the
// event loop: a failed sync still reaches the next flush, flush() still returns only once every
// earlier write is on the disk, and closing, removing or moving a box, or the store going, waits
// for what is in flight.
#include "store/box.h"
#include "store/file_sync.h"
#include "support/temp_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <thread>

namespace {

const QString kBox = QStringLiteral("itemBox");

// Holds the syncs of one file as they start, on whichever thread runs them, and tells what each saw.
class SyncGate
{
public:
    struct Seen
    {
        bool onEventLoop;
        qint64 fileSize; // when the sync began
    };

    explicit SyncGate(QString pathSuffix)
        : m_suffix(std::move(pathSuffix))
        , m_eventLoop(QThread::currentThread())
    {
        FileSync::setSyncHook([this](const QString& path) { return atSync(path); });
    }
    ~SyncGate()
    {
        FileSync::setSyncHook({});
        m_release.release(100);
    }

    // The next sync of the file off the event loop waits until release().
    void holdNext() { m_holding = true; }
    bool waitUntilHeld() { return m_held.tryAcquire(1, 10000); }
    void release()
    {
        m_released = true;
        m_release.release();
    }
    // release() from another thread after `delay`, so that a call that waits for the held sync returns.
    std::jthread releaseAfter(std::chrono::milliseconds delay)
    {
        return std::jthread([this, delay] {
            std::this_thread::sleep_for(delay);
            release();
        });
    }
    bool released() const { return m_released; }
    bool heldSyncReturned() const { return m_heldReturned; }

    void failWith(const QString& reason)
    {
        const std::lock_guard lock(m_lock);
        m_failure = reason;
    }
    std::vector<Seen> seen() const
    {
        const std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    QString atSync(const QString& path)
    {
        if (!path.endsWith(m_suffix, Qt::CaseInsensitive))
            return {};
        const bool onEventLoop = QThread::currentThread() == m_eventLoop;
        QString failure;
        {
            const std::lock_guard lock(m_lock);
            m_seen.push_back({onEventLoop, QFileInfo(path).size()});
            failure = m_failure;
        }
        if (!onEventLoop && m_holding.exchange(false)) {
            m_held.release();
            m_release.acquire();
            m_heldReturned = true;
        }
        return failure;
    }

    const QString m_suffix;
    QThread* const m_eventLoop;
    std::atomic<bool> m_holding = false;
    std::atomic<bool> m_released = false;
    std::atomic<bool> m_heldReturned = false;
    QSemaphore m_held;
    QSemaphore m_release;
    mutable std::mutex m_lock;
    std::vector<Seen> m_seen;
    QString m_failure;
};

qint64 fileSize(TempStore& temp)
{
    return QFileInfo(temp.filePath(kBox)).size();
}

// "first" written and its end-of-turn sync held on the sync thread, then "second" written while
// that sync is in flight; gives the file's size after both.
qint64 writeDuringAHeldSync(TempStore& temp, SyncGate& gate, Box* box)
{
    gate.holdNext();
    box->add(makeItem("first"));
    QCoreApplication::processEvents();
    if (!gate.waitUntilHeld())
        qFatal("the end-of-turn sync never began");
    box->add(makeItem("second"));
    return fileSize(temp);
}

// Records with long names, so that a few thousand of them make a box the compaction thread copies.
std::shared_ptr<TestItem> largeItem(int key, int version)
{
    return makeItem(QStringLiteral("record %1 version %2 ").arg(key).arg(version).leftJustified(120, QLatin1Char('.')),
        qint64(key) * 1000 + version);
}

// Every sync of a file beside the box (a compaction's copy, a side file of damaged bytes): the
// file's size on the disk when its sync began, the last one per file.
class CopySyncs
{
public:
    CopySyncs()
    {
        FileSync::setSyncHook([this](const QString& path) {
            if (path.endsWith(QStringLiteral(".tmp")) || path.contains(QStringLiteral(".damaged-"))) {
                const std::lock_guard lock(m_lock);
                m_sizes[QFileInfo(path).fileName()] = QFileInfo(path).size();
            }
            return QString();
        });
    }
    ~CopySyncs() { FileSync::setSyncHook({}); }
    std::map<QString, qint64> sizes() const
    {
        const std::lock_guard lock(m_lock);
        return m_sizes;
    }

private:
    mutable std::mutex m_lock;
    std::map<QString, qint64> m_sizes;
};

void compareWith(Box* box, const std::map<quint32, qint64>& expected)
{
    QCOMPARE(box->length(), int(expected.size()));
    for (const auto& [key, count] : expected) {
        const auto item = box->getAs<TestItem>(BoxKey(key));
        QVERIFY2(item, qPrintable(QStringLiteral("key %1 is missing").arg(key)));
        QCOMPARE(item->count, count);
    }
}

// Every sync of a compaction's copy off the event loop lasts until the event loop has turned a few
// times more: a sync the event loop waits for never sees those turns, and is told apart.
class CopySyncsWatchedByTheTurns
{
public:
    CopySyncsWatchedByTheTurns()
        : m_eventLoop(QThread::currentThread())
    {
        FileSync::setSyncHook([this](const QString& path) {
            if (!path.endsWith(QStringLiteral(".tmp")) || QThread::currentThread() == m_eventLoop || !m_watching)
                return QString();
            const int from = m_turns.load();
            QElapsedTimer waited;
            waited.start();
            while (m_watching && m_turns.load() < from + turnsPerSync && waited.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_watching && m_turns.load() < from + turnsPerSync)
                ++m_waitedFor;
            ++m_syncs;
            return QString();
        });
    }
    ~CopySyncsWatchedByTheTurns()
    {
        stop();
        FileSync::setSyncHook({});
    }
    void turned() { ++m_turns; }
    void stop() { m_watching = false; }
    int syncs() const { return m_syncs; }
    // Syncs of the copy during which the event loop stood still.
    int waitedFor() const { return m_waitedFor; }

    static constexpr int turnsPerSync = 3;

private:
    QThread* const m_eventLoop;
    std::atomic<bool> m_watching = true;
    std::atomic<int> m_turns = 0;
    std::atomic<int> m_syncs = 0;
    std::atomic<int> m_waitedFor = 0;
};

// The records a till would find in the box if it stopped dead now: its file as the disk holds it,
// opened by another store.
int recordsAfterACrash(TempStore& temp)
{
    TempStore other;
    if (!QFile::copy(temp.filePath(kBox), other.filePath(kBox)))
        qFatal("the box file cannot be copied");
    other.reopen();
    return other.open(kBox)->length();
}

// What a till would find in the box if it stopped dead now, as compareWith tells it.
void compareAfterACrash(TempStore& temp, const std::map<quint32, qint64>& expected)
{
    TempStore other;
    QVERIFY(QFile::copy(temp.filePath(kBox), other.filePath(kBox)));
    other.reopen();
    compareWith(other.open(kBox), expected);
}

} // namespace

class TestStoreSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endOfTurnSyncRunsOffTheEventLoop();
    void failedBackgroundSyncIsReportedByTheNextFlush_data();
    void failedBackgroundSyncIsReportedByTheNextFlush();
    void flushWaitsForTheSyncInFlightAndCoversLaterWrites();
    void writesDuringASyncAreSyncedWhenItEnds();
    void awaitedFlushCoversEveryWriteWhileTheLoopTurns_data();
    void awaitedFlushCoversEveryWriteWhileTheLoopTurns();
    void aJobAfterWritesWaitsOnlyForTheSyncsBeforeIt_data();
    void aJobAfterWritesWaitsOnlyForTheSyncsBeforeIt();
    void leavingABoxWaitsForItsSyncInFlight_data();
    void leavingABoxWaitsForItsSyncInFlight();
    void aClearedBoxIsEmptyAtOnceAndItsFileWholeThroughTheCut_data();
    void aClearedBoxIsEmptyAtOnceAndItsFileWholeThroughTheCut();
    void compactionRacingWithWritesLosesNoRecord_data();
    void compactionRacingWithWritesLosesNoRecord();
    void compactionOfABoxWrittenEveryTurnEnds();
    void everyCopyIsWholeWhenItIsSynced_data();
    void everyCopyIsWholeWhenItIsSynced();
    void lastRoundRunsWhileTheBoxIsWritten_data();
    void lastRoundRunsWhileTheBoxIsWritten();
};

void TestStoreSync::endOfTurnSyncRunsOffTheEventLoop()
{
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    box->add(makeItem("sale"));
    QCoreApplication::processEvents();
    QTRY_COMPARE(gate.seen().size(), std::size_t(1));
    QVERIFY(!gate.seen().front().onEventLoop);
    QCOMPARE(gate.seen().front().fileSize, fileSize(temp));
    // Nothing written since: the flush has nothing left to sync.
    temp.store().flush();
    QCOMPARE(gate.seen().size(), std::size_t(1));
}

void TestStoreSync::failedBackgroundSyncIsReportedByTheNextFlush_data()
{
    QTest::addColumn<bool>("throughTheStore");
    QTest::newRow("box flush") << false;
    QTest::newRow("store flush") << true;
}

void TestStoreSync::failedBackgroundSyncIsReportedByTheNextFlush()
{
    QFETCH(bool, throughTheStore);
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    Box* other = temp.open(QStringLiteral("otherBox"));
    const auto flush = [&] { throughTheStore ? temp.store().flush() : box->flush(); };

    // Held until the flush waits for it, so that the flush is what takes its failure.
    gate.failWith(QStringLiteral("injected I/O error"));
    gate.holdNext();
    box->add(makeItem("sale"));
    other->add(makeItem("kept"));
    QCoreApplication::processEvents();
    QVERIFY(gate.waitUntilHeld());
    QVERIFY(!gate.seen().front().onEventLoop);
    gate.failWith({});

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox : injected I/O error"));
    std::jthread releaser = gate.releaseAfter(std::chrono::milliseconds(50));
    try {
        flush();
        QFAIL("a failed end-of-turn sync was reported as success");
    } catch (const StoreError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("itemBox")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("injected I/O error")), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QStringLiteral("otherBox")), qPrintable(e.message()));
    }
    releaser.join();
    // Reported once.
    flush();

    // The failure is kept even when the report of its end reaches the event loop before any flush.
    gate.failWith(QStringLiteral("injected again"));
    box->add(makeItem("next sale"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox : injected again"));
    QCoreApplication::processEvents();
    QTRY_COMPARE(gate.seen().size(), std::size_t(2));
    gate.failWith({});
    QTest::qWait(50);
    QVERIFY_THROWS_EXCEPTION(StoreError, flush());
    flush();
}

void TestStoreSync::flushWaitsForTheSyncInFlightAndCoversLaterWrites()
{
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    // Written while the end-of-turn sync is in flight: that sync may not cover it.
    const qint64 written = writeDuringAHeldSync(temp, gate, box);
    QVERIFY(gate.seen().front().fileSize < written);

    std::jthread releaser = gate.releaseAfter(std::chrono::milliseconds(150));
    box->flush();
    const bool heldSyncReturned = gate.heldSyncReturned();
    releaser.join();
    QVERIFY2(heldSyncReturned, "flush returned while the sync in flight still ran");
    const std::vector<SyncGate::Seen> seen = gate.seen();
    QCOMPARE(seen.size(), std::size_t(2));
    QVERIFY(seen.back().onEventLoop);
    QCOMPARE(seen.back().fileSize, written);

    temp.reopen();
    QCOMPARE(temp.open(kBox)->length(), 2);
}

void TestStoreSync::aJobAfterWritesWaitsOnlyForTheSyncsBeforeIt_data()
{
    QTest::addColumn<int>("boxes");
    QTest::newRow("one box written every turn") << 1;
    QTest::newRow("two boxes written in alternate turns") << 2;
    QTest::newRow("three boxes written in turn") << 3;
}

// A journal's mark waits for the syncs of the writes before it, never for a store that is never
// idle: boxes written turn after turn, each sync slow enough that one is always in flight.
void TestStoreSync::aJobAfterWritesWaitsOnlyForTheSyncsBeforeIt()
{
    QFETCH(int, boxes);
    TempStore temp;
    QList<Box*> written;
    for (int n = 0; n < boxes; ++n)
        written << temp.open(QStringLiteral("busyBox%1").arg(n));
    QThread* loop = QThread::currentThread();
    FileSync::setSyncHook([loop](const QString& path) {
        if (QThread::currentThread() != loop && path.endsWith(QLatin1String(".box")))
            QThread::msleep(15);
        return QString();
    });
    const auto unhook = qScopeGuard([] { FileSync::setSyncHook({}); });
    int turn = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        written[turn % boxes]->add(makeItem(QStringLiteral("turn %1").arg(turn)));
        ++turn;
    });
    writer.start(2);
    QTRY_VERIFY(turn >= 5);
    const qint64 sizeAtTheJob = written.front()->length();
    std::atomic<bool> ran = false;
    temp.store().afterWritesSynced([&](bool synced) { ran = synced; });
    // Well before the writes stop: they go on all the while.
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
    writer.stop();
    QVERIFY(written.front()->length() > sizeAtTheJob);
    temp.store().flush();
}

void TestStoreSync::awaitedFlushCoversEveryWriteWhileTheLoopTurns_data()
{
    QTest::addColumn<bool>("syncInFlight");
    QTest::addColumn<QString>("failure");
    QTest::newRow("written in this turn") << false << QString();
    QTest::newRow("written during a sync in flight") << true << QString();
    QTest::newRow("its sync fails") << false << QStringLiteral("injected I/O error");
    QTest::newRow("the sync after the one in flight fails") << true << QStringLiteral("injected I/O error");
}

// The loading screen's flush: the caller resumes only once the sync that covers every earlier
// write has ended, and the event loop turns while the sync is held on the sync thread.
void TestStoreSync::awaitedFlushCoversEveryWriteWhileTheLoopTurns()
{
    QFETCH(bool, syncInFlight);
    QFETCH(QString, failure);
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    Box* other = temp.open(QStringLiteral("otherBox"));
    qint64 written = 0;
    if (syncInFlight) {
        written = writeDuringAHeldSync(temp, gate, box);
    } else {
        gate.holdNext();
        box->add(makeItem("sale"));
        written = fileSize(temp);
    }
    other->add(makeItem("kept"));
    // A job that may run only once every write so far is on the disk: after the sync that
    // covers the second write too.
    std::atomic<int> syncsBeforeTheJob = -1;
    temp.store().afterWritesSynced([&](bool) { syncsBeforeTheJob = int(gate.seen().size()); });
    gate.failWith(failure);
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error syncing box itemBox : " + failure));

    bool resumed = false;
    QString raised;
    bool heldSyncReturnedFirst = false;
    const auto flushing = [&]() -> QCoro::Task<void> {
        try {
            co_await temp.store().flushed();
        } catch (const StoreError& e) {
            raised = e.message();
        }
        heldSyncReturnedFirst = gate.heldSyncReturned();
        resumed = true;
    };
    QCoro::Task<void> task = flushing();
    if (!syncInFlight)
        QVERIFY(gate.waitUntilHeld());
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    QTRY_VERIFY(ticks >= 5);
    QVERIFY2(!resumed, "the flush resumed while the sync of its writes was held");

    gate.release();
    QTRY_VERIFY(resumed);
    QVERIFY(heldSyncReturnedFirst);
    const std::vector<SyncGate::Seen> seen = gate.seen();
    QCOMPARE(seen.size(), std::size_t(syncInFlight ? 2 : 1));
    for (const SyncGate::Seen& sync : seen)
        QVERIFY(!sync.onEventLoop);
    QCOMPARE(seen.back().fileSize, written);
    QTRY_VERIFY(syncsBeforeTheJob >= 0);
    QCOMPARE(syncsBeforeTheJob.load(), int(seen.size()));
    if (failure.isEmpty()) {
        QVERIFY2(raised.isEmpty(), qPrintable(raised));
    } else {
        QVERIFY2(raised.contains(QStringLiteral("itemBox")) && raised.contains(failure), qPrintable(raised));
        QVERIFY2(!raised.contains(QStringLiteral("otherBox")), qPrintable(raised));
    }
    gate.failWith({});
    // Reported once.
    temp.store().flush();
    temp.reopen();
    QCOMPARE(temp.open(kBox)->length(), syncInFlight ? 2 : 1);
    QCOMPARE(temp.open(QStringLiteral("otherBox"))->length(), 1);
}

void TestStoreSync::writesDuringASyncAreSyncedWhenItEnds()
{
    // No flush and no further write: the end of the sync in flight starts the next one.
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    const qint64 written = writeDuringAHeldSync(temp, gate, box);
    QCoreApplication::processEvents(); // the second write's end of turn finds a sync in flight
    QCOMPARE(gate.seen().size(), std::size_t(1));
    gate.release();
    QTRY_COMPARE(gate.seen().size(), std::size_t(2));
    QVERIFY(!gate.seen().back().onEventLoop);
    QCOMPARE(gate.seen().back().fileSize, written);
}

void TestStoreSync::leavingABoxWaitsForItsSyncInFlight_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"close", "delete", "move", "store goes"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestStoreSync::leavingABoxWaitsForItsSyncInFlight()
{
    QFETCH(QString, how);
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    for (int i = 0; i < 50; ++i)
        box->add(makeItem(QStringLiteral("item %1").arg(i), i));
    gate.holdNext();
    QCoreApplication::processEvents();
    QVERIFY(gate.waitUntilHeld());
    box->add(makeItem(QStringLiteral("last"), 50));

    const QString moved = QDir(temp.folder()).filePath(QStringLiteral("moved"));
    std::jthread releaser = gate.releaseAfter(std::chrono::milliseconds(100));
    if (how == QLatin1String("close")) {
        temp.store().closeBox(kBox);
    } else if (how == QLatin1String("delete")) {
        temp.store().deleteBoxFromDisk(kBox);
    } else if (how == QLatin1String("move")) {
        QCOMPARE(temp.store().moveBoxFiles({kBox}, moved), QStringList());
    } else {
        temp.close();
    }
    const bool heldSyncReturned = gate.heldSyncReturned();
    releaser.join();
    QVERIFY2(heldSyncReturned, "the box was let go while its sync was in flight");

    if (how == QLatin1String("move")) {
        QVERIFY(!QFile::exists(temp.filePath(kBox)));
        QVERIFY(QFile::rename(QDir(moved).filePath(Store::boxFileName(kBox)), temp.filePath(kBox)));
    }
    temp.reopen();
    QCOMPARE(temp.open(kBox)->length(), how == QLatin1String("delete") ? 0 : 51);
}

void TestStoreSync::aClearedBoxIsEmptyAtOnceAndItsFileWholeThroughTheCut_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("cutFails");
    for (const char* then : {"stops dead", "written", "flushed", "store goes"})
        QTest::newRow(then) << QString::fromLatin1(then) << false;
    for (const char* then : {"written", "flushed", "store goes"})
        QTest::newRow(qPrintable(QStringLiteral("cut fails, %1").arg(QLatin1String(then))))
            << QString::fromLatin1(then) << true;
}

void TestStoreSync::aClearedBoxIsEmptyAtOnceAndItsFileWholeThroughTheCut()
{
    QFETCH(QString, then);
    QFETCH(bool, cutFails);
    TempStore temp;
    SyncGate gate(QStringLiteral("itembox.box"));
    Box* box = temp.open(kBox);
    for (int i = 0; i < 50; ++i)
        box->add(makeItem(QStringLiteral("item %1").arg(i), i));
    // The cut queues behind the end-of-turn sync held on the sync thread.
    gate.holdNext();
    QCoreApplication::processEvents();
    QVERIFY(gate.waitUntilHeld());
    const qint64 whole = fileSize(temp);
    QThread* const eventLoop = QThread::currentThread();
    if (cutFails)
        FileSync::setWriteHook([eventLoop](const QString& path) {
            return path.endsWith(QLatin1String("itembox.box")) && QThread::currentThread() != eventLoop ? EIO : 0;
        });
    auto noHook = qScopeGuard([] { FileSync::setWriteHook({}); });

    QCOMPARE(box->clear(), 50);
    // Whatever reads the box from now on finds it empty, while the file is whole: a till that stops
    // dead before the cut has run finds every record.
    QVERIFY(box->isEmpty());
    QVERIFY(!box->get(BoxKey(3)));
    QCOMPARE(fileSize(temp), whole);
    QCOMPARE(recordsAfterACrash(temp), 50);

    if (cutFails) {
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("Error syncing box itemBox : its file cannot be emptied"));
    }
    std::jthread releaser = gate.releaseAfter(std::chrono::milliseconds(100));
    if (then == QLatin1String("stops dead")) {
        QTRY_COMPARE(fileSize(temp), qint64(0));
        QCOMPARE(recordsAfterACrash(temp), 0);
        return;
    }
    int expected = 0;
    if (then == QLatin1String("written")) {
        // The write waits for the cut: appended before it, it would be cut with the old records, or
        // found among them after a crash.
        box->add(makeItem(QStringLiteral("after the clear"), 99));
        QVERIFY2(gate.heldSyncReturned(), "a write after the clear went to the file before its cut");
        QCOMPARE(recordsAfterACrash(temp), 1);
        expected = 1;
        if (cutFails)
            QVERIFY_THROWS_EXCEPTION(StoreError, box->flush());
        box->flush();
    } else if (then == QLatin1String("flushed")) {
        if (cutFails)
            QVERIFY_THROWS_EXCEPTION(StoreError, box->flush());
        else
            box->flush();
        QVERIFY2(gate.heldSyncReturned(), "the flush returned before the cut");
        QCOMPARE(fileSize(temp), qint64(0));
    } else {
        if (cutFails)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Box itemBox did not reach the disk"));
        temp.close();
        QVERIFY2(gate.heldSyncReturned(), "the store went before the cut");
        QCOMPARE(fileSize(temp), qint64(0));
    }
    releaser.join();
    temp.reopen();
    box = temp.open(kBox);
    QCOMPARE(box->length(), expected);
    if (expected > 0)
        QCOMPARE(box->getAs<TestItem>(BoxKey(0))->name, QStringLiteral("after the clear"));
}

void TestStoreSync::compactionOfABoxWrittenEveryTurnEnds()
{
    // A till writes its busiest box every turn: each copy round then ends with something new. The
    // compaction still ends within a few rounds, and the file shrinks to its live frames.
    constexpr int count = 3000;
    TempStore temp;
    Box* box = temp.open(kBox);
    std::map<quint32, qint64> expected;
    for (int version = 0; version < 3; ++version) {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        for (int key = 0; key < count; ++key) {
            batch.emplace_back(BoxKey(quint32(key)), largeItem(key, version));
            expected[quint32(key)] = qint64(key) * 1000 + version;
        }
        box->putAll(batch);
    }
    QVERIFY(box->wantsCompaction());
    const int deadBefore = box->deadFrames();
    const qint64 sizeBefore = fileSize(temp);
    int turns = 0;
    const auto oneTurn = [&] {
        const quint32 key = quint32(turns % 50);
        box->put(BoxKey(key), largeItem(int(key), 100 + turns));
        expected[key] = qint64(key) * 1000 + 100 + turns;
        QCoreApplication::processEvents();
        ++turns;
    };
    const auto copying = [&] { return QFile::exists(temp.filePath(kBox) + QStringLiteral(".tmp")); };
    QElapsedTimer timer;
    timer.start();
    while ((box->deadFrames() >= deadBefore / 2 || copying()) && timer.elapsed() < 20000)
        oneTurn();
    QVERIFY2(box->deadFrames() < deadBefore / 2, qPrintable(QStringLiteral("no swap after %1 turns").arg(turns)));
    // The copy's last rounds take in what the turns wrote meanwhile, as it was written: on a busy
    // machine (a slow sync of the copy) that is many dead frames, and the compaction they bring
    // about next takes them out. The box is written every turn all along.
    while ((fileSize(temp) >= sizeBefore / 2 || copying()) && timer.elapsed() < 60000)
        oneTurn();
    QVERIFY2(fileSize(temp) < sizeBefore / 2,
        qPrintable(QStringLiteral("%1 bytes of %2 after %3 turns").arg(fileSize(temp)).arg(sizeBefore).arg(turns)));
    compareWith(box, expected);
    temp.reopen();
    compareWith(temp.open(kBox), expected);
}

void TestStoreSync::compactionRacingWithWritesLosesNoRecord_data()
{
    // While the copy is held: the box is written, flushed, and then let be, cleared, compacted at
    // once, or closed with the store. A large box's writes meanwhile outgrow the last round, and
    // are copied in another round first; a small box's go to both files at once.
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("versions");
    QTest::addColumn<int>("writes");
    for (const char* then : {"let it finish", "clear", "compact at once", "store goes"}) {
        QTest::newRow(then) << QString::fromLatin1(then) << 3000 << 3 << 600;
        QTest::addRow("%s, small box", then) << QString::fromLatin1(then) << 20 << 10 << 40;
    }
}

void TestStoreSync::compactionRacingWithWritesLosesNoRecord()
{
    QFETCH(QString, then);
    QFETCH(int, count);
    QFETCH(int, versions);
    QFETCH(int, writes);
    TempStore temp;
    Box* box = temp.open(kBox);
    std::map<quint32, qint64> expected;
    for (int version = 0; version < versions; ++version) {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        for (int key = 0; key < count; ++key) {
            batch.emplace_back(BoxKey(quint32(key)), largeItem(key, version));
            expected[quint32(key)] = qint64(key) * 1000 + version;
        }
        box->putAll(batch);
    }
    QVERIFY(box->wantsCompaction());
    const int deadBefore = box->deadFrames();
    const qint64 sizeBefore = fileSize(temp);

    SyncGate gate(QStringLiteral("itembox.box.tmp"));
    gate.holdNext();
    QCoreApplication::processEvents(); // the end of the turn starts the copy
    QVERIFY(gate.waitUntilHeld());
    // Nothing swapped in yet.
    QCOMPARE(box->deadFrames(), deadBefore);

    // Replaced, deleted, new and replaced-then-deleted keys, over several turns.
    std::jthread releaser = gate.releaseAfter(std::chrono::seconds(2));
    QRandomGenerator random(20261217);
    const int turnEvery = std::max(1, writes / 6);
    for (int i = 0; i < writes; ++i) {
        const quint32 key = random.bounded(quint32(count + std::max(10, count / 15)));
        if (random.bounded(4) == 0) {
            box->delete_(BoxKey(key));
            expected.erase(key);
        } else {
            box->put(BoxKey(key), largeItem(int(key), 10 + i));
            expected[key] = qint64(key) * 1000 + 10 + i;
        }
        if (i % turnEvery == 0)
            QCoreApplication::processEvents();
    }
    // A sale's flush does not wait for the copy, and what it covers survives a crash now.
    box->flush();
    QVERIFY2(!gate.released(), "flush waited for the compaction's copy");
    compareAfterACrash(temp, expected);

    if (then == QLatin1String("let it finish")) {
        releaser.join();
        QTRY_VERIFY_WITH_TIMEOUT(box->deadFrames() < deadBefore / 2, 10000);
        QTRY_VERIFY(!QFile::exists(temp.filePath(kBox) + QStringLiteral(".tmp")));
        QVERIFY(fileSize(temp) < sizeBefore / 2);
        // Every sync of the copy ran behind the event loop, a small box's too.
        for (const SyncGate::Seen& seen : gate.seen())
            QVERIFY(!seen.onEventLoop);
        // Written after the swap: lands in the new file, and is there after a crash.
        box->put(BoxKey(5), largeItem(5, 9999));
        expected[5] = 5 * 1000 + 9999;
        box->delete_(BoxKey(6));
        expected.erase(6);
        compareWith(box, expected);
        box->flush();
        compareAfterACrash(temp, expected);
        // The next compaction copies from where the swap said each frame now is.
        box->compact();
    } else if (then == QLatin1String("clear")) {
        QCOMPARE(box->clear(), int(expected.size()));
        expected.clear();
        box->put(BoxKey(1), largeItem(1, 1));
        expected[1] = 1001;
        releaser.join();
    } else if (then == QLatin1String("compact at once")) {
        box->compact();
        releaser.join();
        QCOMPARE(box->deadFrames(), 0);
    } else {
        temp.close();
        releaser.join();
    }
    QCoreApplication::processEvents();
    temp.reopen();
    QVERIFY(!QFile::exists(temp.filePath(kBox) + QStringLiteral(".tmp")));
    compareWith(temp.open(kBox), expected);
}

void TestStoreSync::everyCopyIsWholeWhenItIsSynced_data()
{
    // How the box comes to be rewritten: at the end of a turn (on the compaction thread, a small
    // box and a large one), by compact(), or at opening because a frame in the middle is damaged.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("records");
    for (const char* how : {"end of turn", "compact()", "damaged"})
        QTest::newRow(how) << QString::fromLatin1(how) << 3;
    QTest::newRow("end of turn, compaction thread") << QStringLiteral("end of turn") << 3000;
}

void TestStoreSync::everyCopyIsWholeWhenItIsSynced()
{
    QFETCH(QString, how);
    QFETCH(int, records);
    TempStore temp;
    Box* box = temp.open(kBox);
    std::map<quint32, qint64> expected;
    for (int version = 0; version < (records > 100 ? 3 : 100); ++version) {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        for (int key = 0; key < records; ++key) {
            batch.emplace_back(BoxKey(quint32(key)), largeItem(key, version));
            expected[quint32(key)] = qint64(key) * 1000 + version;
        }
        box->putAll(batch);
    }
    QVERIFY(box->wantsCompaction());
    temp.store().flush();

    if (how == QLatin1String("damaged")) {
        temp.close();
        QFile file(temp.filePath(kBox));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A byte of the last frame but one's record: its checksum fails, its length still holds.
        const qint64 at = file.size() - 200;
        file.seek(at);
        char byte = 0;
        file.getChar(&byte);
        file.seek(at);
        file.putChar(char(byte ^ 0x5a));
        file.close();
    }

    CopySyncs syncs;
    if (how == QLatin1String("damaged")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bytes kept in"));
        temp.reopen();
        box = temp.open(kBox);
    } else if (how == QLatin1String("compact()")) {
        box->compact();
    } else {
        box->put(BoxKey(0), largeItem(0, 7));
        expected[0] = 7;
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(box->deadFrames() == 0, 10000);
    }
    const std::map<QString, qint64> sizes = syncs.sizes();
    const QString copy = Store::boxFileName(kBox) + QStringLiteral(".tmp");
    QVERIFY2(sizes.contains(copy), "the copy was never synced");
    // The copy became the box file: it held every byte of it when it was synced.
    QCOMPARE(sizes.at(copy), fileSize(temp));
    if (how == QLatin1String("damaged")) {
        const QStringList side = QDir(temp.folder()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
        QCOMPARE(side.size(), 1);
        QVERIFY(sizes.contains(side.front()));
        QCOMPARE(sizes.at(side.front()), QFileInfo(QDir(temp.folder()).filePath(side.front())).size());
        QVERIFY(sizes.at(side.front()) > 0);
        // The damaged frame was a later version: the key is still there, at an earlier one.
        QCOMPARE(box->length(), records);
    } else {
        compareWith(box, expected);
    }
}

void TestStoreSync::lastRoundRunsWhileTheBoxIsWritten_data()
{
    // Written every turn while the copy is made and synced, the last round included; then the
    // copy's own writes fail for want of room while every write goes to both files.
    QTest::addColumn<bool>("copyRunsOutOfRoom");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("versions");
    QTest::newRow("written every turn") << false << 3000 << 3;
    QTest::newRow("the copy runs out of room") << true << 3000 << 3;
    QTest::newRow("small box, written every turn") << false << 20 << 10;
    QTest::newRow("small box, the copy runs out of room") << true << 20 << 10;
}

void TestStoreSync::lastRoundRunsWhileTheBoxIsWritten()
{
    QFETCH(bool, copyRunsOutOfRoom);
    QFETCH(int, count);
    QFETCH(int, versions);
    TempStore temp;
    Box* box = temp.open(kBox);
    std::map<quint32, qint64> expected;
    for (int version = 0; version < versions; ++version) {
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> batch;
        for (int key = 0; key < count; ++key) {
            batch.emplace_back(BoxKey(quint32(key)), largeItem(key, version));
            expected[quint32(key)] = qint64(key) * 1000 + version;
        }
        box->putAll(batch);
    }
    temp.store().flush();
    QVERIFY(box->wantsCompaction());
    const int deadBefore = box->deadFrames();
    const qint64 sizeBefore = fileSize(temp);
    const QString copy = temp.filePath(kBox) + QStringLiteral(".tmp");

    CopySyncsWatchedByTheTurns watch;
    // On the event loop, the first write to the copy is the rest of the last round; those after it
    // are the box's own writes, which go to both files from then on.
    std::atomic<int> copyWritesHere = 0;
    QThread* const eventLoop = QThread::currentThread();
    FileSync::setWriteHook([&](const QString& path) {
        if (!path.endsWith(QLatin1String(".tmp")) || QThread::currentThread() != eventLoop)
            return 0;
        return ++copyWritesHere >= 2 && copyRunsOutOfRoom ? ENOSPC : 0;
    });
    if (copyRunsOutOfRoom) {
        // The store words the C library's reason, in whatever language the machine speaks.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("Cannot compact box itemBox: ")
                + QRegularExpression::escape(QString::fromLocal8Bit(std::strerror(ENOSPC)))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is full: compaction waits 30 s"));
    }
    const auto swapped = [&] { return box->deadFrames() < deadBefore / 2 && !QFile::exists(copy); };
    int turns = 0;
    QElapsedTimer timer;
    timer.start();
    while (!swapped() && timer.elapsed() < 60000) {
        const quint32 key = quint32(turns % std::min(97, count));
        box->put(BoxKey(key), largeItem(int(key), 100 + turns));
        expected[key] = qint64(key) * 1000 + 100 + turns;
        QCoreApplication::processEvents();
        watch.turned();
        ++turns;
        if (copyWritesHere >= 2 && copyRunsOutOfRoom && !QFile::exists(copy))
            break;
    }
    watch.stop();
    FileSync::setWriteHook({});
    QCOMPARE(watch.waitedFor(), 0);
    QVERIFY(watch.syncs() > 0);
    // Written while the last round's sync ran.
    QVERIFY(copyWritesHere >= 2);
    if (copyRunsOutOfRoom) {
        QVERIFY(!QFile::exists(copy));
        QVERIFY(box->deadFrames() >= deadBefore);
    } else {
        QVERIFY2(swapped(), qPrintable(QStringLiteral("no swap after %1 turns").arg(turns)));
        // The names are padded, so every frame is about the same size. The compacted file holds
        // the live records and each turn's write made while the copy was built. On a loaded machine
        // that can be many turns, but it stays under half the old file plus those turns.
        const qint64 frameBytes = sizeBefore / (qint64(count) * versions);
        QVERIFY2(fileSize(temp) < sizeBefore / 2 + turns * frameBytes,
            qPrintable(
                QStringLiteral("%1 bytes after %2 turns, %3 before").arg(fileSize(temp)).arg(turns).arg(sizeBefore)));
    }
    compareWith(box, expected);
    // Written after the swap (or the compaction given up): lands in the box file.
    box->put(BoxKey(7), largeItem(7, 99999));
    expected[7] = 7 * 1000 + 99999;
    box->delete_(BoxKey(8));
    expected.erase(8);
    temp.store().flush();
    temp.reopen();
    compareWith(temp.open(kBox), expected);
}

QTEST_GUILESS_MAIN(TestStoreSync)
#include "test_store_sync.moc"
