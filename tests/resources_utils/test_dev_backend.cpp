/*
 * Exercises the development backend that the tests and the till talk to, mostly in-process: a test
 * starts a backend through the fixture, sends writes with writeThrough or plain GETs over HTTP,
 * then looks at the backend's records, checksums and recorded requests directly. One test runs the
 * standalone program instead, and the two data file tests use a DevBackend without any HTTP. Each
 * test builds its own backend, so none depends on the order they run in.
 */
#include "resources/utils/write_through.h"
#include "support/backend_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json/parse.hpp>

class TestDevBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programAnnouncesItsAddress();
    void writesMoveChecksumsAndChangeReads();
    void duplicatePostIsFlagged();
    void softDeleteKeepsTheRecord();
    void dataFileSurvivesARestart();
    void unreadableDataFileIsKeptAside();
    void faultsCanBeLimited();
};

void TestDevBackend::programAnnouncesItsAddress()
{
    const QString program = qEnvironmentVariable("TUVANE_BIN_DIR") + "/tuvane-dev-backend";
    QVERIFY(QFile::exists(program));
    QProcess process;
    // Port 0 lets the system pick a free port, so the announced line is the only way for a caller
    // to learn the address.
    process.start(program, {"--demo", "--port", "0"});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForReadyRead(10000));
    const QByteArray line = process.readLine().trimmed();
    // Stopped before the line is checked, since a failing QVERIFY2 returns from the test at once.
    process.kill();
    process.waitForFinished();
    QVERIFY2(QRegularExpression("^listening on http://127\\.0\\.0\\.1:\\d+$").match(QString::fromUtf8(line)).hasMatch(),
        line.constData());
}

void TestDevBackend::writesMoveChecksumsAndChangeReads()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    QVERIFY(fixture->checksum("cguid", "c1").empty());
    QVERIFY(
        awaitTask(writeThrough(*client, WriteVerb::post, "/categories", {{"guid", "k1"}, {"cguid", "c1"}})).succeeded);
    // The stamps are kept per company and keyed by collection name without the slash: one write to
    // /categories for c1 turns an empty set into one with "categories".
    const auto stamps = fixture->checksum("cguid", "c1");
    QVERIFY(stamps.contains("categories"));
    QVERIFY(QString::fromUtf8(stamps.at("categories").as_string().c_str()).endsWith(" GMT"));

    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + "/checksums?cguid=c1")));
    const auto body = boost::json::parse(reply.body.toStdString()).as_object();
    QCOMPARE(body.at("CheckSum").as_array().size(), size_t(1));

    // No record can have changed after the year 2999, so k1 must be left out; a backend that
    // ignored updated_at would return it here.
    const auto later
        = awaitTask(client->get(QUrl(fixture->baseUrl() + "/categories?cguid=c1&updated_at=2999-01-01%2000:00:00")));
    QCOMPARE(later.body, QByteArray("{\"categories\":[]}"));
}

void TestDevBackend::duplicatePostIsFlagged()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", {{"guid", "t1"}, {"sguid", "s"}}));
    awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", {{"guid", "t1"}, {"sguid", "s"}}));
    // Both requests are recorded although they carry the same guid t1; only the second is flagged,
    // and one record is held.
    const auto posts = fixture->requestsTo("/tenders");
    QCOMPARE(posts.size(), 2);
    QVERIFY(!posts[0].duplicateGuid);
    QVERIFY(posts[1].duplicateGuid);
    QCOMPARE(fixture->records("/tenders").size(), size_t(1));
}

void TestDevBackend::softDeleteKeepsTheRecord()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    awaitTask(writeThrough(*client, WriteVerb::post, "/brands", {{"guid", "b"}, {"cguid", "c"}}));
    awaitTask(writeThrough(*client, WriteVerb::post, "/baskets", {{"guid", "k"}, {"sguid", "s"}}));
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::delete_, "/brands", {{"guid", "b"}})).succeeded);
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::delete_, "/baskets", {{"guid", "k"}})).succeeded);
    // Deletion depends on the collection: the brand stays, marked with deleted_at, while the
    // basket is gone, so a later patch of it gets 404.
    QCOMPARE(fixture->records("/brands").size(), size_t(1));
    QVERIFY(fixture->records("/brands").front().contains("deleted_at"));
    QVERIFY(fixture->records("/baskets").empty());
    QCOMPARE(awaitTask(writeThrough(*client, WriteVerb::patch, "/baskets", {{"guid", "k"}})).statusCode, 404);
}

void TestDevBackend::dataFileSurvivesARestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    {
        // The inner block destroys this backend before the second one opens the same file.
        DevBackend first;
        QVERIFY(first.setDataFile(file));
        first.seedDemo();
        first.addRecord("/brands", {{"guid", "b"}, {"cguid", "demo-company-0001"}});
        first.addFile("logo.png", "png", "image/png");
    }
    DevBackend second;
    QVERIFY(second.setDataFile(file));
    second.seedDemo(); // already seeded: no second company
    QCOMPARE(second.records("/companies").size(), size_t(1));
    QCOMPARE(second.records("/users").size(), size_t(3));
    QCOMPARE(second.records("/brands").size(), size_t(1));
    QVERIFY(!second.checksum("cguid", "demo-company-0001").empty());
}

void TestDevBackend::unreadableDataFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    // Closing flushes the text to disk, so the backend reads the broken content and not an empty
    // file.
    broken.close();
    DevBackend backend;
    QString error;
    QVERIFY(!backend.setDataFile(file, &error));
    QVERIFY(!error.isEmpty());
    // The suffix after "unreadable-" varies, hence the pattern; the copy must hold the original
    // bytes unchanged.
    const QStringList aside = QDir(dir.path()).entryList({"backend.json.unreadable-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside[0]));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{ not json"));
}

void TestDevBackend::faultsCanBeLimited()
{
    BackendFixture fixture;
    DevBackend::Fault once = DevBackend::statusFault(503);
    // The limit counts requests: the first GET uses up the fault and gets 503, the second is
    // answered normally with 200.
    once.times = 1;
    fixture->setFault("/health", once);
    auto client = createPerformanceHttpClient();
    QCOMPARE(awaitTask(client->get(QUrl(fixture->baseUrl() + "/health"))).statusCode, 503);
    QCOMPARE(awaitTask(client->get(QUrl(fixture->baseUrl() + "/health"))).statusCode, 200);
    fixture->setFault("/health", DevBackend::fault(DevBackend::FaultKind::malformedJson));
    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + "/health")));
    QCOMPARE(reply.statusCode, 200);
    boost::system::error_code error;
    // The overload taking an error code reports bad JSON through it instead of throwing; the
    // status stays 200, so only parsing reveals this fault.
    boost::json::parse(reply.body.toStdString(), error);
    QVERIFY(error);
}

// Runs on a QCoreApplication, which gives the HTTP calls an event loop without needing a display.
QTEST_GUILESS_MAIN(TestDevBackend)
#include "test_dev_backend.moc"
