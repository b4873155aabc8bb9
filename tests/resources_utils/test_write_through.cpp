#include "resources/utils/write_through.h"
#include "support/backend_fixture.h"

#include <QtTest>
#include <boost/json/object.hpp>

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test but fills the rows for the slot of the same name without that ending.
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
};

void TestWriteThrough::sendsTheFormAsItIs()
{
    BackendFixture fixture;
    BackendLogCapture log;
    auto client = createPerformanceHttpClient();
    FormFields form;
    // The values make the encoding visible: in "A&B=C é" the ampersand and the equals sign become
    // %26 and %3D, the space a plus and the é its two UTF-8 bytes %C3%A9. Left unencoded, the
    // ampersand would start a new field. The order of the add() calls is the order in the body.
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
    // The rule travels as a plain int and becomes a WriteSuccess again in the test.
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("succeeded");
    // 299 and 300 are the two sides of the upTo299 limit. 204 stands under both rules further
    // down: it succeeds up to 299 and fails where exactly 200 is asked for.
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
    // A 204 carries no body, so "Response: " ends there, and the failing 204 row expects an
    // "Error: " line with nothing after it.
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
    // With no answer there is no status to judge by, so the failure shows in transportError and
    // the await itself does not throw.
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

    // The refusal repeats the PIN in its body. The failure line is therefore built from the path
    // and the status; quoting the body, as the category rows expect, would put 9876 in the log.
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
    // The first address differs from the backend by its host; the second stays on loopback but has
    // the ftp scheme. Both end in a thrown TransportError, where writeThrough would hand back a
    // value.
    request.url = QUrl("https://example.com/images");
    QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(client->multipartRequest(request)));
    QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(client->get(QUrl("ftp://127.0.0.1/x"))));
}

// Starts a QCoreApplication without widgets, which is enough for the event loop the network needs.
QTEST_GUILESS_MAIN(TestWriteThrough)
#include "test_write_through.moc"
