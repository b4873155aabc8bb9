#include "app/service_tree.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "blocs/basket_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/company.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "store/file_sync.h"
#include "support/backend_fixture.h"
#include "support/record_store.h"
#include "support/settle_time.h"
#include "support/temp_store.h"
#include "sync/cloud_sync_utility.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <boost/json/object.hpp>
#include <mutex>

Q_DECLARE_METATYPE(DevBackend::Fault)
Q_DECLARE_METATYPE(FormFields)

namespace {

// The stand-in and a store on a temporary folder, whose write journal the write-through keeps.
struct StoreFixture
{
    BackendFixture backend;
    TempStore temp;
    std::unique_ptr<Store> store = openRecordStore(temp.folder() + "/records");
    ~StoreFixture() { setLocalStore(nullptr); }
    QString folder() const { return store->folder(); }
};

QStringList methodsTo(DevBackend& backend, const QString& path)
{
    QStringList methods;
    for (const auto& recorded : backend.requestsTo(path))
        methods << QString::fromUtf8(recorded.request.method);
    return methods;
}

// How many records the stand-in holds with that guid.
int storedWithGuid(DevBackend& backend, const QString& path, const QString& guid)
{
    int count = 0;
    for (const auto& record : backend.records(path)) {
        const auto* value = record.if_contains("guid");
        count += value && value->is_string() && value->get_string() == guid.toStdString() ? 1 : 0;
    }
    return count;
}

QString formText(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return {};
}

// Every POST the stand-in received that named a guid it already held, by path.
QStringList secondInserts(DevBackend& backend)
{
    QStringList found;
    for (const auto& recorded : backend.requests()) {
        if (recorded.duplicateGuid)
            found << recorded.request.path + QLatin1Char(' ') + formText(recorded.form, QStringLiteral("guid"));
    }
    return found;
}

// The file loses a settled mark once the store's sync of what the caller stored for the answer
// has reached the disk; a process that dies before keeps it.
void letTheJournalSettle()
{
    QCoreApplication::processEvents();
    writeJournal().waitUntilWritten();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

DevBackend::Fault onceFault(DevBackend::FaultKind kind, int delayMs = 0, int after = 0)
{
    DevBackend::Fault fault = DevBackend::fault(kind);
    fault.delayMs = delayMs;
    fault.times = 1;
    fault.after = after;
    return fault;
}

} // namespace

class TestWriteThrough : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsTheFormAsItIs();
    void statusDecidesSuccess_data();
    void statusDecidesSuccess();
    void transportErrorIsAValue();
    void secretsStayOutOfTheLog();
    void customFailureLine();
    void timeoutIsATransportError();
    void multipartAndDownloadRefuseOtherHosts();

    void unansweredInsertIsNeverPostedTwice_data();
    void unansweredInsertIsNeverPostedTwice();
    void insertFinishedLateByTheBackendIsInsertedOnce_data();
    void insertFinishedLateByTheBackendIsInsertedOnce();
    void insertOfAClosedStoreIsNotSentForTheNextOne();
    void answerToTheUpdateSettlesTheMark_data();
    void answerToTheUpdateSettlesTheMark();
    void refusedConnectionLeavesNoDoubt();
    void journalKeepsMarksAcrossARestart();
    void unreadableJournalIsSetAside_data();
    void unreadableJournalIsSetAside();
    void unreadableJournalSendsUnsentInsertsAsUpdatesFirst();
    void faultProbeThroughTheServices_data();
    void faultProbeThroughTheServices();
    void proxyPageLeavesTheInsertInDoubt_data();
    void proxyPageLeavesTheInsertInDoubt();
    void settledMarkLeavesTheFileAfterTheStoresSync_data();
    void settledMarkLeavesTheFileAfterTheStoresSync();
    void marksOfOneTurnGoOutInOneWriteBeforeTheirRequests();
    void everySaleReachesTheBackendOnceThroughFaults_data();
    void everySaleReachesTheBackendOnceThroughFaults();
};

void TestWriteThrough::sendsTheFormAsItIs()
{
    BackendFixture fixture;
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    FormFields form;
    form.add("guid", "b1").add("name", "A&B=C é").add("cguid", "c");
    const WriteResult result = awaitTask(writeThrough(*client, WriteVerb::post, "/brands", form));

    QVERIFY(result.succeeded);
    QCOMPARE(result.statusCode, 201);
    const auto sent = fixture.last("/brands");
    QCOMPARE(sent.request.method, QByteArray("POST"));
    QCOMPARE(sent.request.target, QByteArray("/brands"));
    QCOMPARE(sent.request.body, QByteArray("guid=b1&name=A%26B%3DC+%C3%A9&cguid=c"));
    QCOMPARE(sent.request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines()[0], QStringLiteral("API call status: 201, Response: ") + QString::fromUtf8(result.body));
    QCOMPARE(fixture->records("/brands").front().at("name").as_string(), "A&B=C é");

    form = FormFields {{"guid", "b1"}, {"name", "Renamed"}};
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::patch, "/brands", form)).succeeded);
    QCOMPARE(fixture->records("/brands").front().at("name").as_string(), "Renamed");
    QVERIFY(awaitTask(
        writeThrough(*client, WriteVerb::delete_, "/brands", {{"guid", "b1"}}, {WriteSuccess::exactly200, {}}))
                .succeeded);
    QCOMPARE(fixture.last("/brands").request.method, QByteArray("DELETE"));
    QCOMPARE(fixture.last("/brands").request.body, QByteArray("guid=b1"));
}

void TestWriteThrough::statusDecidesSuccess_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("299 succeeds") << 299 << int(WriteSuccess::upTo299) << true;
    QTest::newRow("300 fails") << 300 << int(WriteSuccess::upTo299) << false;
    QTest::newRow("500 fails") << 500 << int(WriteSuccess::upTo299) << false;
    QTest::newRow("204 delete of a basket") << 204 << int(WriteSuccess::upTo299) << true;
    QTest::newRow("204 delete of a category") << 204 << int(WriteSuccess::exactly200) << false;
    QTest::newRow("200 delete of a category") << 200 << int(WriteSuccess::exactly200) << true;
}

void TestWriteThrough::statusDecidesSuccess()
{
    QFETCH(int, status);
    QFETCH(int, rule);
    QFETCH(bool, succeeded);
    BackendFixture fixture;
    fixture->setFault("/categories", DevBackend::statusFault(status, "{\"said\":\"no\"}"));
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    const WriteResult result = awaitTask(
        writeThrough(*client, WriteVerb::delete_, "/categories", {{"guid", "g"}}, {WriteSuccess(rule), {}}));
    QCOMPARE(result.succeeded, succeeded);
    const QString body = status == 204 ? QString() : QStringLiteral("{\"said\":\"no\"}");
    QStringList expected {QStringLiteral("API call status: %1, Response: %2").arg(status).arg(body)};
    if (!succeeded)
        expected << QStringLiteral("Error: %1").arg(body);
    QCOMPARE(log.lines(), expected);
}

void TestWriteThrough::transportErrorIsAValue()
{
    BackendFixture fixture;
    fixture->setFault("/baskets", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    const WriteResult result = awaitTask(writeThrough(*client, WriteVerb::patch, "/baskets", {{"guid", "b"}}));
    QVERIFY(!result.succeeded);
    QVERIFY(!result.statusCode);
    QVERIFY(!result.transportError.isEmpty());
    QVERIFY(!log.anyContains(QStringLiteral("API call status")));
    QCOMPARE(log.lines().size(), 1);
}

void TestWriteThrough::secretsStayOutOfTheLog()
{
    BackendFixture fixture;
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    FormFields form {{"guid", "u1"}, {"cguid", "c"}, {"password", "hunter2"}, {"login_pin", "9876"}};
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/users", form)).succeeded);
    QCOMPARE(log.lines(), QStringList({QStringLiteral("API call status: 201, Path: /users")}));

    fixture->setFault("/users", DevBackend::statusFault(400, "{\"pin\":\"9876\"}"));
    log.clear();
    QVERIFY(!awaitTask(writeThrough(*client, WriteVerb::patch, "/users", form)).succeeded);
    QCOMPARE(log.lines(),
        QStringList(
            {QStringLiteral("API call status: 400, Path: /users"), QStringLiteral("Error: /users answered 400")}));
}

void TestWriteThrough::customFailureLine()
{
    BackendFixture fixture;
    fixture->setFault("/communities", DevBackend::statusFault(422));
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    WriteOptions options;
    options.failureLine = QStringLiteral("Error creating community in Conveyan");
    QVERIFY(!awaitTask(writeThrough(*client, WriteVerb::post, "/communities", {{"guid", "c"}}, options)).succeeded);
    QCOMPARE(log.lines().value(1), QStringLiteral("Error creating community in Conveyan"));
}

void TestWriteThrough::timeoutIsATransportError()
{
    BackendFixture fixture;
    fixture->setFault("/tenders", DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    auto client = createPerformanceHttpClient();
    const WriteResult result = awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", {{"guid", "t"}}));
    QVERIFY(!result.statusCode);
    QVERIFY2(result.transportError.startsWith(QStringLiteral("Request timed out")), qPrintable(result.transportError));
}

void TestWriteThrough::multipartAndDownloadRefuseOtherHosts()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    MultipartRequest request;
    request.url = QUrl("https://example.com/images");
    QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(client->multipartRequest(request)));
    QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(client->get(QUrl("ftp://127.0.0.1/x"))));
}

void TestWriteThrough::unansweredInsertIsNeverPostedTwice_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("firstSucceeds");
    QTest::addColumn<QStringList>("methods");
    using K = DevBackend::FaultKind;
    // The client gives up after 400 ms (BackendFixture).
    QTest::newRow("stored, then the reply lost") << int(K::loseReply) << 0 << false << QStringList {"POST", "PATCH"};
    QTest::newRow("stored after the client gave up") << int(K::delay) << 700 << false << QStringList {"POST", "PATCH"};
    QTest::newRow("dropped before storing")
        << int(K::dropConnection) << 0 << false << QStringList {"POST", "PATCH", "POST"};
    QTest::newRow("never answered") << int(K::neverAnswer) << 0 << false << QStringList {"POST", "PATCH", "POST"};
    QTest::newRow("2xx with a broken body") << int(K::malformedJson) << 0 << true << QStringList {"POST"};
}

void TestWriteThrough::unansweredInsertIsNeverPostedTwice()
{
    QFETCH(int, kind);
    QFETCH(int, delayMs);
    QFETCH(bool, firstSucceeds);
    QFETCH(QStringList, methods);
    StoreFixture f;
    f.backend->setFault("/brands", onceFault(DevBackend::FaultKind(kind), delayMs));
    auto client = createPerformanceHttpClient();
    const FormFields form {{"guid", "b1"}, {"cguid", "c"}, {"name", "Acme"}};

    const WriteResult first = awaitTask(writeThrough(*client, WriteVerb::post, "/brands", form));
    QCOMPARE(first.succeeded, firstSucceeds);
    QCOMPARE(first.outcomeUnknown, !firstSucceeds);
    QCOMPARE(writeJournal().isMarked("/brands", "b1"), !firstSucceeds);
    // Only a write's own outcome is in doubt, not another path's or guid's.
    QVERIFY(!writeJournal().isMarked("/brands", "b2") && !writeJournal().isMarked("/categories", "b1"));
    if (!firstSucceeds) {
        // Tried again at once, it waits: the backend may still be at work on the first request.
        const WriteResult early = awaitTask(writeThrough(*client, WriteVerb::post, "/brands", form));
        QVERIFY(!early.succeeded && !early.statusCode);
        QCOMPARE(methodsTo(f.backend.backend(), "/brands"), QStringList {"POST"});
        waitOutTheHolds();
    }
    if (delayMs > 0)
        QVERIFY(waitUntil([&] { return storedWithGuid(f.backend.backend(), "/brands", "b1") == 1; }, settleMs));

    if (!firstSucceeds) {
        // The caller still sees an insert (createdAt empty) and asks for one.
        const WriteResult next = awaitTask(writeThrough(*client, WriteVerb::post, "/brands", form));
        QVERIFY(next.succeeded);
        QVERIFY(!next.outcomeUnknown);
    }
    QCOMPARE(methodsTo(f.backend.backend(), "/brands"), methods);
    QCOMPARE(storedWithGuid(f.backend.backend(), "/brands", "b1"), 1);
    QCOMPARE(secondInserts(f.backend.backend()), QStringList());
    QVERIFY(!writeJournal().isMarked("/brands", "b1"));
    letTheJournalSettle();
    QVERIFY(!WriteJournal(f.folder()).isMarked("/brands", "b1"));
}

void TestWriteThrough::insertFinishedLateByTheBackendIsInsertedOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<FormFields>("form");
    // A path with an update, where the retry is an update first, and one taken by insert only,
    // where it reads back first.
    QTest::newRow("completed sale") << QStringLiteral("/baskets") << QStringLiteral("sale")
                                    << FormFields {{"guid", "sale-late"}, {"sguid", "s"}, {"status", "3"}};
    QTest::newRow("cash-up") << QStringLiteral("/cashups") << QStringLiteral("cashUp")
                             << FormFields {{"guid", "cashup-late"}, {"sguid", "s"}, {"cguid", "c"}};
}

// A backend took the insert before the client gave up on it, and is still at it long after: it
// finishes half a timeout before two timeouts have gone by since the give-up. The till tries the
// write again on every turn meanwhile, as an eager upload pass would, and the backend still ends
// with the one insert it took.
void TestWriteThrough::insertFinishedLateByTheBackendIsInsertedOnce()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(FormFields, form);
    StoreFixture f;
    DevBackend& backend = f.backend.backend();
    // Long enough that the backend's late finish is well apart from the till's moments on a busy
    // machine (the fixture puts its own back).
    const int timeoutMs = 1000;
    setRequestTimeouts({std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(timeoutMs)});
    DevBackend::Fault late = onceFault(DevBackend::FaultKind::delay, timeoutMs + 2 * timeoutMs - timeoutMs / 2);
    late.method = "POST";
    backend.setFault(path, late);
    auto client = createPerformanceHttpClient();
    const QString guid = form.value(QStringLiteral("guid"));

    const WriteResult first = awaitTask(writeThrough(*client, WriteVerb::post, path, form));
    QVERIFY(first.outcomeUnknown);
    QCOMPARE(backend.pendingLateAnswers(), 1);
    WriteResult next;
    QElapsedTimer clock;
    clock.start();
    while (!next.statusCode && clock.elapsed() < 10 * timeoutMs) {
        QTest::qWait(20);
        next = awaitTask(writeThrough(*client, WriteVerb::post, path, form));
    }
    QVERIFY2(next.succeeded, qPrintable(next.transportError));
    // Whatever the backend still had to do is done before it is counted.
    QVERIFY(waitUntil([&] { return backend.pendingLateAnswers() == 0; }, settleMs));
    QCOMPARE(backend.appliedCount(kind, guid), 1);
    QCOMPARE(storedWithGuid(backend, path, guid), 1);
    QCOMPARE(secondInserts(backend), QStringList());
    int posts = 0;
    for (const auto& recorded : backend.requestsTo(path))
        posts += recorded.request.method == "POST" ? 1 : 0;
    QCOMPARE(posts, 1);
    QVERIFY(!writeJournal().isMarked(path, guid));
}

// The till starts again on its folder while an insert's mark is still on its way to the disk: the
// write of the closed store does not go out for the store that follows, and the new till's own
// insert of the record (the record is still unsent there) reaches the backend once.
void TestWriteThrough::insertOfAClosedStoreIsNotSentForTheNextOne()
{
    StoreFixture f;
    auto client = createPerformanceHttpClient();
    const FormFields form {{"guid", "b7"}, {"cguid", "c"}, {"name", "Acme"}};
    const QString folder = f.folder();
    QCoro::Task<WriteResult> closing = writeThrough(*client, WriteVerb::post, "/brands", form);
    setLocalStore(nullptr);
    f.store.reset();
    f.store = openRecordStore(folder);
    // Its answer, whatever it is, is for a store that has gone: nothing there marks the record.
    awaitTask(std::move(closing));
    // The new till sends the record it still holds as unsent until an answer settles it.
    WriteResult next;
    for (int attempt = 0; attempt < 4 && !next.succeeded; ++attempt) {
        next = awaitTask(writeThrough(*client, WriteVerb::post, "/brands", form));
        if (!next.succeeded)
            waitOutTheHolds();
    }
    QVERIFY2(next.succeeded, qPrintable(next.transportError));
    QCOMPARE(storedWithGuid(f.backend.backend(), "/brands", "b7"), 1);
    QCOMPARE(secondInserts(f.backend.backend()), QStringList());
}

void TestWriteThrough::answerToTheUpdateSettlesTheMark_data()
{
    QTest::addColumn<DevBackend::Fault>("fault");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("stillMarked");
    using K = DevBackend::FaultKind;
    // The first POST is lost after storing in rows that keep the record; the fault then hits what follows.
    QTest::newRow("backend holds it: the update is the write")
        << DevBackend::statusFault(200, "{}") << QStringList {"PATCH"} << true << false;
    QTest::newRow("404: the backend does not know it, so it is inserted")
        << DevBackend::statusFault(404) << QStringList {"PATCH", "POST"} << true << false;
    QTest::newRow("500 says nothing about the insert")
        << DevBackend::statusFault(500) << QStringList {"PATCH"} << false << true;
    QTest::newRow("update unanswered") << DevBackend::fault(K::neverAnswer) << QStringList {"PATCH"} << false << true;
    QTest::newRow("insert after the 404 lost again")
        << onceFault(K::loseReply, 0, 1) << QStringList {"PATCH", "POST"} << false << true;
    QTest::newRow("insert after the 404 refused")
        << onceFault(K::status, 0, 1) << QStringList {"PATCH", "POST"} << false << false;
}

void TestWriteThrough::answerToTheUpdateSettlesTheMark()
{
    QFETCH(DevBackend::Fault, fault);
    QFETCH(QStringList, methods);
    QFETCH(bool, succeeded);
    QFETCH(bool, stillMarked);
    StoreFixture f;
    // A mark left by an earlier run of the till, for a record the backend never got.
    QVERIFY(WriteJournal(f.folder()).mark("/categories", "cat-1", QDateTime::currentDateTimeUtc().addSecs(-3600)));
    if (fault.kind == DevBackend::FaultKind::status && fault.times < 0)
        fault.times = 1;
    f.backend->setFault("/categories", fault);
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    const FormFields form {{"guid", "cat-1"}, {"cguid", "c"}, {"name", "Drinks"}};

    const WriteResult result = awaitTask(writeThrough(*client, WriteVerb::post, "/categories", form));
    QCOMPARE(result.succeeded, succeeded);
    QCOMPARE(methodsTo(f.backend.backend(), "/categories"), methods);
    QCOMPARE(writeJournal().isMarked("/categories", "cat-1"), stillMarked);
    letTheJournalSettle();
    QCOMPARE(WriteJournal(f.folder()).isMarked("/categories", "cat-1"), stillMarked);
    QCOMPARE(secondInserts(f.backend.backend()), QStringList());
    // The 404 that leads to the insert is expected: no error line for it.
    if (methods.size() == 2 && succeeded)
        QVERIFY(!log.anyStartsWith(QStringLiteral("Error")));
}

void TestWriteThrough::refusedConnectionLeavesNoDoubt()
{
    StoreFixture f;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("TUVANE_BACKEND_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    auto client = createPerformanceHttpClient();
    const FormFields form {{"guid", "t1"}, {"sguid", "s"}};
    const WriteResult refused = awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", form));
    QVERIFY(!refused.statusCode);
    QVERIFY(!refused.outcomeUnknown);
    QVERIFY(!writeJournal().isMarked("/tenders", "t1"));

    // Nothing was sent, so the next attempt inserts as asked.
    qputenv("TUVANE_BACKEND_URL", f.backend->baseUrl().toUtf8());
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", form)).succeeded);
    QCOMPARE(methodsTo(f.backend.backend(), "/tenders"), QStringList {"POST"});
}

void TestWriteThrough::journalKeepsMarksAcrossARestart()
{
    QTemporaryDir folder;
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-90);
    {
        WriteJournal journal(folder.path());
        QVERIFY(journal.mark("/products", "p-1", stamp));
        // Marking again keeps the first time.
        QVERIFY(journal.mark("/products", "p-1"));
        QVERIFY(journal.mark("/products", "p-2"));
        QVERIFY(journal.mark("/baskets", "p-1"));
        QVERIFY(journal.clear("/products", "p-2"));
    }
    WriteJournal reopened(folder.path());
    QVERIFY(reopened.isMarked("/products", "p-1"));
    QCOMPARE(reopened.markedAt("/products", "p-1")->toUTC(), stamp);
    QVERIFY(reopened.isMarked("/baskets", "p-1"));
    QVERIFY(!reopened.isMarked("/products", "p-2"));
    QCOMPARE(reopened.count(), 2);

    // A mark written by another run is seen by a journal already open on the folder.
    WriteJournal other(folder.path());
    QVERIFY(other.mark("/users", "u-1"));
    QVERIFY(reopened.isMarked("/users", "u-1"));
    QVERIFY(other.clear("/baskets", "p-1"));
    QVERIFY(!reopened.isMarked("/baskets", "p-1"));
}

namespace {

// The production service tree over a store on a temporary folder, signed in, with the stand-in.
struct ServiceFixture : StoreFixture
{
    ServiceRegistry services;
    DetachedScreenContext context;
    ServiceFixture()
    {
        store->box("companyBox")->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        store->box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        auto user = std::make_shared<User>(UserFields {.guid = "u-0", .cguid = "c-1", .isSignedIn = true});
        user->technician = true;
        store->box("userBox")->add(user);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
    }
    ~ServiceFixture() { ServiceRegistry::setCurrent(nullptr); }
};

} // namespace

void TestWriteThrough::unreadableJournalIsSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"/products\": {\"p-1\": 1");
    QTest::newRow("a list") << QByteArray("[\"p-1\"]");
    QTest::newRow("guids not an object") << QByteArray("{\"/products\": [\"p-1\"]}");
    QTest::newRow("a time not a number") << QByteArray("{\"/products\": {\"p-1\": \"today\"}}");
}

void TestWriteThrough::unreadableJournalIsSetAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(WriteJournal::fileName());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QDateTime lastWritten = QFileInfo(path).lastModified().toUTC();
    WriteJournal journal(folder.path());
    // The marks it held are unknown: every insert is in doubt, since the file was last written.
    QVERIFY(journal.doubtsEveryInsert());
    QVERIFY(journal.isMarked("/products", "p-1"));
    QCOMPARE(journal.insertMarkedAt("/baskets", "b-7")->toMSecsSinceEpoch(), lastWritten.toMSecsSinceEpoch());
    // An update of a guid is not an insert: it stays as it is asked.
    QVERIFY(!journal.markedAt("/users", "u-2"));
    const QStringList aside = QDir(folder.path()).entryList({WriteJournal::fileName() + ".unreadable-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(QDir(folder.path()).filePath(aside.front()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);

    // A settled answer ends the doubt of its own guid; a restart keeps the doubt of the others.
    QVERIFY(journal.clear("/products", "p-1"));
    QVERIFY(!journal.isMarked("/products", "p-1"));
    QVERIFY(journal.mark("/products", "p-9"));
    {
        WriteJournal restarted(folder.path());
        QVERIFY(restarted.doubtsEveryInsert());
        QVERIFY(restarted.isMarked("/products", "p-9"));
        QVERIFY(restarted.isMarked("/tenders", "t-3"));
    }
    QCOMPARE(QDir(folder.path()).entryList({WriteJournal::fileName() + ".unreadable-*"}).size(), 1);

    // Nothing left to send: the doubt ends, and the writes asked about meanwhile keep their marks
    // until their own answers.
    journal.everyInsertSettled();
    QVERIFY(!journal.doubtsEveryInsert());
    QVERIFY(!journal.isMarked("/tenders", "t-4"));
    QVERIFY(journal.isMarked("/baskets", "b-7"));
    WriteJournal afterwards(folder.path());
    QVERIFY(!afterwards.doubtsEveryInsert());
    QVERIFY(!afterwards.isMarked("/tenders", "t-4"));
    QVERIFY(afterwards.isMarked("/baskets", "b-7"));
    QVERIFY(afterwards.isMarked("/products", "p-9"));
}

void TestWriteThrough::unreadableJournalSendsUnsentInsertsAsUpdatesFirst()
{
    ServiceFixture f;
    DevBackend& backend = f.backend.backend();
    auto client = createPerformanceHttpClient();
    // Stored by the backend, its reply lost: the mark that stood for it is then lost with the
    // journal, which a power cut left unreadable.
    backend.setFault("/categories", onceFault(DevBackend::FaultKind::loseReply));
    const FormFields held {{"guid", "cat-held"}, {"cguid", "c-1"}, {"name", "Drinks"}};
    QVERIFY(!awaitTask(writeThrough(*client, WriteVerb::post, "/categories", held)).succeeded);
    letTheJournalSettle();
    QVERIFY(WriteJournal(f.folder()).isMarked("/categories", "cat-held"));
    {
        QFile journal(writeJournal().path());
        QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        journal.write("{\"/categories\": {\"cat-he");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unreadable .* kept in"));

    // The retry finds the backend's record by an update; a record it never had is inserted after
    // the update's 404; neither is inserted twice.
    waitOutTheHolds();
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/categories", held)).succeeded);
    const FormFields fresh {{"guid", "cat-new"}, {"cguid", "c-1"}, {"name", "Bakery"}};
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/categories", fresh)).succeeded);
    // An update is no insert: one the backend does not know is not inserted behind its 404.
    const FormFields gone {{"guid", "cat-gone"}, {"cguid", "c-1"}, {"name", "Old"}};
    QVERIFY(!awaitTask(writeThrough(*client, WriteVerb::patch, "/categories", gone)).succeeded);
    QCOMPARE(methodsTo(backend, "/categories"), (QStringList {"POST", "PATCH", "PATCH", "POST", "PATCH"}));
    QCOMPARE(storedWithGuid(backend, "/categories", "cat-held"), 1);
    QCOMPARE(storedWithGuid(backend, "/categories", "cat-gone"), 0);
    QCOMPARE(secondInserts(backend), QStringList());

    // Upload passes until one finds nothing to send: from then on an insert is sent as asked.
    for (int pass = 0; pass < 3 && writeJournal().doubtsEveryInsert(); ++pass)
        awaitTask(CloudSyncUtility().syncAllData(f.context));
    QVERIFY(!writeJournal().doubtsEveryInsert());
    letTheJournalSettle();
    QVERIFY(!WriteJournal(f.folder()).doubtsEveryInsert());
    const FormFields later {{"guid", "cat-later"}, {"cguid", "c-1"}, {"name", "Dairy"}};
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/categories", later)).succeeded);
    QCOMPARE(methodsTo(backend, "/categories").last(), QStringLiteral("POST"));
    QCOMPARE(methodsTo(backend, "/categories").size(), 6);
}

void TestWriteThrough::faultProbeThroughTheServices_data()
{
    QTest::addColumn<DevBackend::Fault>("fault");
    QTest::addColumn<bool>("answered");
    using K = DevBackend::FaultKind;
    QTest::newRow("stored, then the reply lost") << onceFault(K::loseReply) << false;
    QTest::newRow("stored after the client gave up") << onceFault(K::delay, 700) << false;
    QTest::newRow("dropped before storing") << onceFault(K::dropConnection) << false;
    QTest::newRow("2xx with a broken body") << onceFault(K::malformedJson) << true;
}

void TestWriteThrough::faultProbeThroughTheServices()
{
    QFETCH(DevBackend::Fault, fault);
    QFETCH(bool, answered);
    ServiceFixture f;
    DevBackend& backend = f.backend.backend();
    const QStringList paths {"/products", "/brands", "/categories", "/baskets", "/basketlines", "/users"};
    for (const QString& path : paths)
        backend.setFault(path, fault);

    // Made on the till and written through by the services, as their screens do.
    auto& products = service<ProductBloc>();
    std::vector<std::shared_ptr<Product>> made;
    for (const char* name : {"Tea", "Cake"}) {
        auto product = awaitTask(products.createProduct());
        product->name = QString::fromLatin1(name);
        product->sku = QString::fromLatin1(name).toUpper();
        product->sell = 12.5;
        product->save();
        made.push_back(product);
    }
    awaitTask(products.insertProductConveyan(made[0]));
    auto brand = awaitTask(service<BrandBloc>().createAndRetrieveBrand());
    brand->guid = "brand-1";
    brand->cguid = "c-1";
    brand->name = "Acme";
    brand->live = "1";
    awaitTask(service<BrandBloc>().updateBrand(brand));
    awaitTask(service<BrandBloc>().insertBrandConveyan(brand));
    auto category = std::make_shared<VCategory>(VCategoryFields {.guid = "cat-1", .cguid = "c-1", .name = "Drinks"});
    awaitTask(service<CategoryBloc>().createCategory(category));
    awaitTask(service<CategoryBloc>().insertCategoryConveyan(category));
    auto& baskets = service<BasketBloc>();
    auto basket = awaitTask(baskets.getMostRecentBasket(HelperContext(f.context)));
    awaitTask(baskets.addOrUpdateBasketLine(basket, made[0], 2));
    basket->status = 3;
    basket->save();
    auto user = awaitTask(service<UserBloc>().createAndRetreiveUser());
    user->fname = "Nomsa";
    user->email = "nomsa@example.com";
    user->save();
    awaitTask(service<UserBloc>().insertUserConveyan(user));

    // The upload pass, once a slow backend is done with what it was given: the second product's
    // first write, the basket's, and the retry of whatever got no answer above.
    QTest::qWait(fault.delayMs);
    awaitTask(CloudSyncUtility().syncAllData(f.context));
    if (!answered) {
        QVERIFY(writeJournal().count() > 0);
        // A restart keeps what is in doubt.
        letTheJournalSettle();
        QCOMPARE(WriteJournal(f.folder()).count(), writeJournal().count());
    }
    // Later passes come when a slow backend has finished what it was given. A basket's lines go
    // once the backend has the basket, so they meet the fault a pass later.
    for (int pass = 0; pass < 2; ++pass) {
        QTest::qWait(fault.delayMs);
        waitOutTheHolds();
        awaitTask(CloudSyncUtility().syncAllData(f.context));
    }
    // Users are not the pass's: their screen writes them through again.
    if (!user->isUploaded)
        awaitTask(service<UserBloc>().insertUserConveyan(user));

    for (const auto& product : made)
        QVERIFY2(product->isUploaded && product->createdAt.isValid(), qPrintable(product->name.value_or("")));
    QVERIFY(brand->isUploaded);
    QVERIFY(category->isUploaded);
    QVERIFY(basket->isUploaded);
    for (const auto& line : baskets.linesOf(*basket))
        QVERIFY(line->isUploaded);
    QVERIFY(user->isUploaded);
    QCOMPARE(secondInserts(backend), QStringList());
    for (const QString& path : paths) {
        QMap<QString, int> inserts;
        for (const auto& recorded : backend.requestsTo(path)) {
            if (recorded.request.method == "POST")
                ++inserts[formText(recorded.form, "guid")];
        }
        // A POST may come again only after one the backend never stored (secondInserts is empty).
        for (auto it = inserts.cbegin(); it != inserts.cend(); ++it)
            QCOMPARE(storedWithGuid(backend, path, it.key()), 1);
        QVERIFY2(!inserts.isEmpty(), qPrintable(path));
    }
    QCOMPARE(writeJournal().count(), 0);
}

void TestWriteThrough::proxyPageLeavesTheInsertInDoubt_data()
{
    QTest::addColumn<DevBackend::Fault>("fault");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("inDoubt");
    QTest::addColumn<QStringList>("methods");
    using K = DevBackend::FaultKind;
    const QByteArray page = "<html><body><h1>Bad Gateway</h1></body></html>";
    QTest::newRow("504 page after the write was applied")
        << onceFault(K::gatewayTimeoutAfterApply) << true << true << QStringList {"POST", "PATCH"};
    for (const int status : {408, 502, 503, 504}) {
        DevBackend::Fault fault = DevBackend::statusFault(status, page);
        fault.times = 1;
        QTest::addRow("%d page, nothing applied", status)
            << fault << false << true << QStringList {"POST", "PATCH", "POST"};
    }
    DevBackend::Fault html500 = DevBackend::statusFault(500, page);
    html500.times = 1;
    QTest::newRow("500 page that is not the backend's")
        << html500 << false << true << QStringList {"POST", "PATCH", "POST"};
    DevBackend::Fault own500 = DevBackend::statusFault(500);
    own500.times = 1;
    QTest::newRow("500 in the backend's own JSON") << own500 << false << false << QStringList {"POST", "POST"};
    DevBackend::Fault own422 = DevBackend::statusFault(422, page);
    own422.times = 1;
    QTest::newRow("422 refuses whatever its body") << own422 << false << false << QStringList {"POST", "POST"};
}

void TestWriteThrough::proxyPageLeavesTheInsertInDoubt()
{
    QFETCH(DevBackend::Fault, fault);
    QFETCH(bool, applied);
    QFETCH(bool, inDoubt);
    QFETCH(QStringList, methods);
    StoreFixture f;
    f.backend->setFault("/baskets", fault);
    auto client = createPerformanceHttpClient();
    const FormFields form {{"guid", "sale-1"}, {"sguid", "s"}, {"status", "3"}};

    const WriteResult first = awaitTask(writeThrough(*client, WriteVerb::post, "/baskets", form));
    QVERIFY(!first.succeeded);
    QCOMPARE(first.outcomeUnknown, inDoubt);
    QCOMPARE(storedWithGuid(f.backend.backend(), "/baskets", "sale-1"), applied ? 1 : 0);
    QCOMPARE(writeJournal().isMarked("/baskets", "sale-1"), inDoubt);
    writeJournal().waitUntilWritten();
    QCOMPARE(WriteJournal(f.folder()).isMarked("/baskets", "sale-1"), inDoubt);

    // The upload pass tries again once the backend had time to finish.
    waitOutTheHolds();
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/baskets", form)).succeeded);
    QCOMPARE(methodsTo(f.backend.backend(), "/baskets"), methods);
    QCOMPARE(storedWithGuid(f.backend.backend(), "/baskets", "sale-1"), 1);
    QCOMPARE(secondInserts(f.backend.backend()), QStringList());
    writeJournal().waitUntilWritten();
    QVERIFY(!WriteJournal(f.folder()).isMarked("/baskets", "sale-1"));
}

void TestWriteThrough::settledMarkLeavesTheFileAfterTheStoresSync_data()
{
    QTest::addColumn<bool>("boxSyncFails");
    QTest::newRow("the record reaches the disk") << false;
    QTest::newRow("the record's sync fails") << true;
}

void TestWriteThrough::settledMarkLeavesTheFileAfterTheStoresSync()
{
    QFETCH(bool, boxSyncFails);
    StoreFixture f;
    Box* brands = f.store->box("brandBox");
    QVERIFY(writeJournal().mark("/brands", "b1"));
    writeJournal().waitUntilWritten();
    QVERIFY(WriteJournal(f.folder()).isMarked("/brands", "b1"));

    // What the sync thread syncs, in order; the box's sync held until released.
    std::mutex lock;
    QStringList synced;
    QSemaphore held;
    QSemaphore release;
    QThread* eventLoop = QThread::currentThread();
    std::atomic<bool> syncedOnEventLoop = false;
    FileSync::setSyncHook([&](const QString& path) -> QString {
        const QString name = QFileInfo(path).fileName();
        {
            const std::lock_guard guard(lock);
            synced << name;
        }
        if (QThread::currentThread() == eventLoop && name != QLatin1String("brandbox.box"))
            syncedOnEventLoop = true;
        if (name == QLatin1String("brandbox.box") && QThread::currentThread() != eventLoop) {
            held.release();
            release.acquire();
            return boxSyncFails ? QStringLiteral("injected I/O error") : QString();
        }
        return {};
    });

    // The answer settled the insert: the caller stores the record uploaded in the same turn.
    auto brand = std::make_shared<Brand>(BrandFields {.guid = "b1", .cguid = "c", .name = "Acme"});
    brand->isUploaded = true;
    brand->isSynced = true;
    brands->add(brand);
    writeJournal().clearLater("/brands", "b1");
    QVERIFY(!writeJournal().isMarked("/brands", "b1"));
    QTRY_VERIFY_WITH_TIMEOUT(held.available() > 0, 5000);
    held.acquire();
    // Turns go by while the record's sync is held: the file keeps the mark.
    QTest::qWait(150);
    QVERIFY(WriteJournal(f.folder()).isMarked("/brands", "b1"));
    release.release();
    writeJournal().waitUntilWritten();
    FileSync::setSyncHook({});

    // A record whose sync failed may not be on the disk: its mark stays there.
    QCOMPARE(WriteJournal(f.folder()).isMarked("/brands", "b1"), boxSyncFails);
    QVERIFY(!syncedOnEventLoop);
    const std::lock_guard guard(lock);
    const qsizetype box = synced.indexOf("brandbox.box");
    const qsizetype journal = synced.indexOf(WriteJournal::fileName() + ".tmp");
    QVERIFY2(box >= 0 && journal > box, qPrintable(synced.join(", ")));
    // The rename is made to last by the folder's sync.
    QVERIFY2(synced.indexOf(QFileInfo(f.folder()).fileName(), journal) > journal, qPrintable(synced.join(", ")));
}

void TestWriteThrough::marksOfOneTurnGoOutInOneWriteBeforeTheirRequests()
{
    StoreFixture f;
    constexpr int count = 40;
    QThread* eventLoop = QThread::currentThread();
    std::atomic<int> journalWrites = 0;
    std::atomic<bool> writtenOnEventLoop = false;
    std::atomic<int> marksInFirstWrite = -1;
    QSemaphore held;
    QSemaphore release;
    FileSync::setSyncHook([&](const QString& path) -> QString {
        if (!path.endsWith(WriteJournal::fileName() + ".tmp"))
            return {};
        if (QThread::currentThread() == eventLoop)
            writtenOnEventLoop = true;
        if (journalWrites++ == 0) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            marksInFirstWrite = int(file.readAll().count("\"brand-"));
            held.release();
            release.acquire();
        }
        return {};
    });
    auto client = createPerformanceHttpClient();
    std::vector<QCoro::Task<WriteResult>> writes;
    for (int i = 0; i < count; ++i) {
        const FormFields form {{"guid", QStringLiteral("brand-%1").arg(i)}, {"cguid", "c"}, {"name", "Acme"}};
        writes.push_back(writeThrough(*client, WriteVerb::post, "/brands", form));
    }
    QTRY_VERIFY_WITH_TIMEOUT(held.available() > 0, 5000);
    held.acquire();
    // No insert leaves before its mark is on the disk, and the marks of the turn are one write.
    QTest::qWait(150);
    QCOMPARE(f.backend->requests().size(), 0);
    QCOMPARE(marksInFirstWrite.load(), count);
    release.release();
    for (auto& write : writes)
        QVERIFY(awaitTask(std::move(write)).succeeded);
    letTheJournalSettle();
    FileSync::setSyncHook({});
    QVERIFY(!writtenOnEventLoop);
    QCOMPARE(int(f.backend->requestsTo("/brands").size()), count);
    QCOMPARE(WriteJournal(f.folder()).count(), 0);
}

void TestWriteThrough::everySaleReachesTheBackendOnceThroughFaults_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {7u, 19u, 2026u, 31337u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestWriteThrough::everySaleReachesTheBackendOnceThroughFaults()
{
    QFETCH(quint32, seed);
    ServiceFixture f;
    DevBackend& backend = f.backend.backend();
    QRandomGenerator random(seed);

    // Completed sales as the till keeps them until they are sent: a basket, its lines, its tender.
    std::vector<std::pair<QString, std::shared_ptr<Record>>> made;
    const int sales = 15 + int(random.bounded(10));
    for (int sale = 0; sale < sales; ++sale) {
        const QString basketGuid = QStringLiteral("sale-%1-%2").arg(seed).arg(sale);
        auto basket = std::make_shared<Basket>(BasketFields {.guid = basketGuid,
            .sguid = "s-1",
            .status = 3,
            .documentNumber = QStringLiteral("INV%1").arg(sale),
            .incl = 10.0 + sale});
        f.store->box("basketBox")->add(basket);
        made.emplace_back("/baskets", basket);
        const int lines = 1 + int(random.bounded(3));
        for (int line = 0; line < lines; ++line) {
            auto basketLine = std::make_shared<BasketLine>(
                BasketLineFields {.guid = QStringLiteral("%1-line-%2").arg(basketGuid).arg(line),
                    .basketGuid = basketGuid,
                    .lineNumber = line + 1,
                    .productGuid = "p-1",
                    .qty = 1.0,
                    .sell = 10.0});
            f.store->box("basketLineBox")->add(basketLine);
            made.emplace_back("/basketlines", basketLine);
        }
        auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("%1-tender").arg(basketGuid),
            .sguid = "s-1",
            .basketGuid = basketGuid,
            .category = "0",
            .title = "Cash",
            .amount = 10.0 + sale});
        f.store->box("tenderBox")->add(tender);
        made.emplace_back("/tenders", tender);
    }
    const auto guidOf = [](const std::shared_ptr<Record>& record) {
        if (auto basket = std::dynamic_pointer_cast<Basket>(record))
            return basket->guid.value_or(QString());
        if (auto line = std::dynamic_pointer_cast<BasketLine>(record))
            return line->guid.value_or(QString());
        return std::dynamic_pointer_cast<Tender>(record)->guid.value_or(QString());
    };
    const auto uploaded = [](const std::shared_ptr<Record>& record) {
        if (auto basket = std::dynamic_pointer_cast<Basket>(record))
            return basket->isUploaded;
        if (auto line = std::dynamic_pointer_cast<BasketLine>(record))
            return line->isUploaded;
        return std::dynamic_pointer_cast<Tender>(record)->isUploaded;
    };

    // Passes over a backend behind a proxy that times out after the write, a connection lost
    // after the write, one dropped before it, and refusals of the backend's own.
    backend.setRandomFaults(DevBackend::RandomFaults {.statusShare = 0.15,
        .status = 500,
        .dropShare = 0.1,
        .gatewayShare = 0.25,
        .lostReplyShare = 0.15,
        .seed = seed});
    for (int pass = 0; pass < 3; ++pass) {
        awaitTask(CloudSyncUtility().syncAllData(f.context));
        waitOutTheHolds();
    }
    const DevBackend::RandomFaultCounts faults = backend.randomFaultCounts();
    QVERIFY(faults.gateway > 0 && faults.lostReply > 0 && faults.dropped > 0 && faults.status > 0);

    // Then clean passes until everything is sent.
    backend.setRandomFaults(std::nullopt);
    for (int pass = 0; pass < 4; ++pass) {
        awaitTask(CloudSyncUtility().syncAllData(f.context));
        if (std::ranges::all_of(made, [&](const auto& entry) { return uploaded(entry.second); }))
            break;
        waitOutTheHolds();
    }
    for (const auto& [path, record] : made) {
        QVERIFY2(uploaded(record), qPrintable(guidOf(record)));
        QCOMPARE(storedWithGuid(backend, path, guidOf(record)), 1);
    }
    QCOMPARE(secondInserts(backend), QStringList());
    letTheJournalSettle();
    QCOMPARE(writeJournal().count(), 0);
    QCOMPARE(WriteJournal(f.folder()).count(), 0);
}

QTEST_GUILESS_MAIN(TestWriteThrough)
#include "test_write_through.moc"
