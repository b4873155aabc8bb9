// Cash-ups and stock takes are taken by the backend by insert only. An insert whose answer was
// lost is settled by reading back what the backend holds, then sent only when it holds nothing:
// never as an update the backend refuses, never as a second insert. And an insert whose mark in
// the write journal cannot reach the disk does not go out at all.

#include "backend/write_journal.h"
#include "cashup/cashup_fixture.h"
#include "stock_take/stock_take_fixture.h"
#include "sync/cloud_sync_utility.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

void cashUpUploadPass()
{
    DetachedScreenContext context;
    CloudSyncUtility sync;
    awaitTask(
        sync.runUploaders({QStringLiteral("uploadCashUpData"), QStringLiteral("uploadCashUpLinesData")}, context));
}

// The journal holds a write in doubt back a few request timeouts after its mark: a mark of an
// hour ago is one whose hold is over.
void markLongAgo(const QString& path, const QString& guid)
{
    QVERIFY(writeJournal().isMarked(path, guid));
    writeJournal().markAgain(path, guid, QDateTime::currentDateTimeUtc().addSecs(-3600));
}

QStringList verbsTo(const BackendFixture& backend, const QString& path)
{
    QStringList verbs;
    for (const DevBackend::RecordedRequest& recorded : backend.allRequestsTo(path))
        verbs << QString::fromLatin1(recorded.request.method);
    return verbs;
}

DevBackend::Fault once(DevBackend::FaultKind kind)
{
    DevBackend::Fault fault = DevBackend::fault(kind);
    fault.times = 1;
    return fault;
}

// A directory where the journal writes its temporary file: every write of the journal fails, as
// on a full disk, while its reads go on.
class FailingJournal
{
public:
    FailingJournal()
        : m_path(writeJournal().path() + QStringLiteral(".tmp"))
    {
        QDir().mkpath(m_path);
    }
    ~FailingJournal() { QDir(m_path).removeRecursively(); }

private:
    QString m_path;
};

} // namespace

class TestInsertOnlyDoubts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lostCashUpIsReadBackNotPatched_data();
    void lostCashUpIsReadBackNotPatched();
    void lostStockTakeIsReadBackNotPatched_data();
    void lostStockTakeIsReadBackNotPatched();
    void unreadableBackendSendsNothing();
    void insertWithoutItsMarkOnDiskIsNotSent();
};

void TestInsertOnlyDoubts::lostCashUpIsReadBackNotPatched_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("storedFirst");
    QTest::newRow("stored, reply lost") << int(DevBackend::FaultKind::loseReply) << false << true;
    QTest::newRow("stored, reply lost, backend restarted") << int(DevBackend::FaultKind::loseReply) << true << true;
    QTest::newRow("stored, proxy page") << int(DevBackend::FaultKind::gatewayTimeoutAfterApply) << false << true;
    QTest::newRow("dropped before it was stored, backend restarted")
        << int(DevBackend::FaultKind::dropConnection) << true << false;
}

void TestInsertOnlyDoubts::lostCashUpIsReadBackNotPatched()
{
    QFETCH(int, fault);
    QFETCH(bool, restart);
    QFETCH(bool, storedFirst);
    QTemporaryDir dir;
    CashUpEnv env;
    env.backend.keepIn(dir.filePath("backend.json"));
    env.standardMethods();
    env.sale("b-1", "u-ann", {{"tt-cash", 100}, {"tt-card", 20}}, 30);
    const auto c = env.counted("u-ann", 0, 100);
    QVERIFY(c);
    const QString guid = *c->guid;
    env.backend->setFault("/cashups", once(DevBackend::FaultKind(fault)));

    const CashUpCompletion done = awaitTask(env.bloc().completeCashUp(c));
    QVERIFY(!done.cashUpAccepted);
    QVERIFY(!c->isUploaded);
    QCOMPARE(env.held("/cashups", "guid", guid), storedFirst ? 1 : 0);
    if (restart)
        env.backend.restart();
    markLongAgo("/cashups", guid);

    cashUpUploadPass();
    QVERIFY(c->isUploaded);
    QCOMPARE(env.held("/cashups", "guid", guid), 1);
    QCOMPARE(env.backend->appliedCount("cashUp", guid), 1);
    // One insert, the read that settled the doubt, and the insert again only when it was missing.
    const QStringList expected = storedFirst ? QStringList {"POST", "GET"} : QStringList {"POST", "GET", "POST"};
    QCOMPARE(verbsTo(env.backend, "/cashups"), expected);
    QVERIFY(!writeJournal().isMarked("/cashups", guid));
    // The next pass has nothing left to send.
    cashUpUploadPass();
    QCOMPARE(verbsTo(env.backend, "/cashups").count("POST"), storedFirst ? 1 : 2);
    QCOMPARE(env.backend->appliedCount("cashUp", guid), 1);
}

void TestInsertOnlyDoubts::lostStockTakeIsReadBackNotPatched_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("storedFirst");
    QTest::newRow("stored, reply lost") << int(DevBackend::FaultKind::loseReply) << false << true;
    QTest::newRow("stored, reply lost, backend restarted") << int(DevBackend::FaultKind::loseReply) << true << true;
    QTest::newRow("dropped before it was stored") << int(DevBackend::FaultKind::dropConnection) << false << false;
    QTest::newRow("dropped before it was stored, backend restarted")
        << int(DevBackend::FaultKind::dropConnection) << true << false;
}

void TestInsertOnlyDoubts::lostStockTakeIsReadBackNotPatched()
{
    QFETCH(int, fault);
    QFETCH(bool, restart);
    QFETCH(bool, storedFirst);
    QTemporaryDir dir;
    StockTakeFixture f;
    f.backend().keepIn(dir.filePath("backend.json"));
    f.product("p1");
    f.product("p2");
    f.onhand("p1", 3);
    f.onhand("p2", 3);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto lines = f.takes().linesOf(*take);
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 5));
    awaitTask(f.takes().updateStockTakeLine(take, lines[1], 1));
    const QString guid = *take->guid;
    f.backend()->setFault("/stocktake", once(DevBackend::FaultKind(fault)));

    const StockTakeCompletion done = awaitTask(f.takes().completeStockTake(take));
    QVERIFY(done.completedLocally);
    QVERIFY(!done.sent);
    QVERIFY(f.takes().isUnsentCompleteTake(*take));
    QCOMPARE(int(f.backend()->records("/stocktake").size()), storedFirst ? 1 : 0);
    if (restart)
        f.backend().restart();
    markLongAgo("/stocktake", guid);

    f.uploadPass();
    QVERIFY(take->isUploaded);
    QVERIFY(lines[0]->isUploaded && lines[1]->isUploaded);
    QCOMPARE(int(f.backend()->records("/stocktake").size()), 1);
    QCOMPARE(f.backend()->appliedCount("stockTake", guid), 1);
    QCOMPARE(f.backend()->appliedCounts("stockTake").size(), 1);
    QVERIFY(!verbsTo(f.backend(), "/stocktake").contains("PATCH"));
    QCOMPARE(verbsTo(f.backend(), "/stocktake").count("POST"), storedFirst ? 1 : 2);
    // The counts are in the backend's stock, each once.
    QCOMPARE(f.backendOnhand("p1"), QStringLiteral("5.0"));
    QCOMPARE(f.backendOnhand("p2"), QStringLiteral("1.0"));
    f.uploadPass();
    QCOMPARE(verbsTo(f.backend(), "/stocktake").count("POST"), storedFirst ? 1 : 2);
    QCOMPARE(f.backend()->appliedCount("stockTake", guid), 1);
}

void TestInsertOnlyDoubts::unreadableBackendSendsNothing()
{
    CashUpEnv env;
    env.standardMethods();
    env.sale("b-1", "u-ann", {{"tt-cash", 100}}, 30);
    const auto c = env.counted("u-ann", 0, 100);
    const QString guid = *c->guid;
    env.backend->setFault("/cashups", once(DevBackend::FaultKind::loseReply));
    QVERIFY(!awaitTask(env.bloc().completeCashUp(c)).cashUpAccepted);
    markLongAgo("/cashups", guid);
    // The read that would settle the doubt fails: nothing is sent, and the doubt stays.
    env.backend->setFault("/cashups", DevBackend::statusFault(500));
    cashUpUploadPass();
    QVERIFY(!c->isUploaded);
    QCOMPARE(verbsTo(env.backend, "/cashups"), (QStringList {"POST", "GET"}));
    QVERIFY(writeJournal().isMarked("/cashups", guid));
    env.backend->clearFaults();
    cashUpUploadPass();
    QVERIFY(c->isUploaded);
    QCOMPARE(env.backend->appliedCount("cashUp", guid), 1);
    QCOMPARE(verbsTo(env.backend, "/cashups"), (QStringList {"POST", "GET", "GET"}));
}

void TestInsertOnlyDoubts::insertWithoutItsMarkOnDiskIsNotSent()
{
    CashUpEnv env;
    env.standardMethods();
    env.sale("b-1", "u-ann", {{"tt-cash", 100}}, 30);
    const auto c = env.counted("u-ann", 0, 100);
    const QString guid = *c->guid;
    {
        FailingJournal failing;
        const CashUpCompletion done = awaitTask(env.bloc().completeCashUp(c));
        QVERIFY(!done.cashUpAccepted);
        QVERIFY(!c->isUploaded);
        // Not a request reached the backend for it.
        QVERIFY(env.backend->requestsTo("/cashups").isEmpty());
        cashUpUploadPass();
        QVERIFY(env.backend->requestsTo("/cashups").isEmpty());
        QVERIFY(!c->isUploaded);
    }
    // Once the disk takes the mark, the cash-up goes; its earlier attempt never left, yet the
    // backend is asked first, since only the disk could have told.
    markLongAgo("/cashups", guid);
    cashUpUploadPass();
    QVERIFY(c->isUploaded);
    QCOMPARE(env.backend->appliedCount("cashUp", guid), 1);
    QVERIFY(!env.backend.allRequestsTo("/cashups").isEmpty());
    QVERIFY(!verbsTo(env.backend, "/cashups").contains("PATCH"));
    QVERIFY(!writeJournal().isMarked("/cashups", guid));
}

QTEST_MAIN(TestInsertOnlyDoubts)
#include "test_insert_only_doubts.moc"
