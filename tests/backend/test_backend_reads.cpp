/*
 * Checks the reads of HttpUtility against a DevBackend owned by a BackendFixture. A test seeds
 * records or sets a fault for a path, awaits one read, then compares the records, the exception or
 * the request target the backend recorded. List reads that fail are told apart by exception type:
 * HttpException for a refused status, ResponseFormatError for a body of the wrong shape,
 * JsonConversionError for a value the record reader rejects, TransportError when no answer
 * arrives. The fixture is set up before the read in each test, and nothing is shared between
 * tests.
 */
#include "backend/http_utility.h"
#include "models/brand.h"
#include "support/backend_fixture.h"
#include "support/test_json_record.h"

#include <QtTest>
#include <boost/json/parse.hpp>

namespace json = boost::json;

namespace {

// The name repeats the guid, so callers give only what a filter looks at. The site and the change
// date have defaults; the date comes last because only the change read needs to set it.
json::object record(
    const char* guid, const char* cguid, const char* sguid = "s1", const char* updatedAt = "2024-05-01 10:00:00")
{
    return json::object {{"guid", guid}, {"cguid", cguid}, {"sguid", sguid}, {"name", guid}, {"updated_at", updatedAt}};
}

// Keeps the order of the records, so a comparison with a QStringList checks the order as well as
// the content.
QStringList guids(const std::vector<std::shared_ptr<TestJsonRecord>>& records)
{
    QStringList list;
    for (const auto& r : records)
        list << r->guid;
    return list;
}

} // namespace

// Qt Test runs these slots by itself and pairs a slot with the one of the same name ending in
// _data, calling the test once for each row.
class TestBackendReads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullReadFiltersAndKeepsOrder();
    void changeReadAddsSinceLast();
    void attributeLinesLiveUnderAttributes();
    void queryValuesAreEncoded();
    void failedRead_data();
    void failedRead();
    void compositeReadFailsWithoutLogging();
    void userReplyBodiesAreNotLogged();
    void undecodableReply_data();
    void undecodableReply();
    void recordReaderErrorReachesCaller();
    void emptyListIsNoFailure();
    void transportFailures_data();
    void transportFailures();
    void singleImage_data();
    void singleImage();
    void managerPinsAreRaw();
    void namedReadGivesRecords();
};

void TestBackendReads::fullReadFiltersAndKeepsOrder()
{
    BackendFixture fixture;
    // The records are added out of alphabetical order, with one of another company between them. A
    // read that sorted by guid would give p1 before p2, and one that did not filter would include
    // p9.
    fixture->addRecord(QStringLiteral("/products"), record("p2", "c1"));
    fixture->addRecord(QStringLiteral("/products"), record("p9", "c2"));
    fixture->addRecord(QStringLiteral("/products"), record("p1", "c1"));
    fixture->addRecord(QStringLiteral("/products"), record("p3", "c1", "s2"));

    HttpUtility http;
    const auto products = awaitTask(http.getList<TestJsonRecord>(ReadId::products, {"c1", "s1"}));
    // Products belong to the company: the site of the query does not narrow them.
    QCOMPARE(guids(products), QStringList({"p2", "p1", "p3"}));
    // The site is still sent although it does not narrow the result, so both values must appear,
    // in the order they were passed.
    QCOMPARE(fixture.last("/products").request.target, QByteArray("/products?cguid=c1&sguid=s1"));
    QCOMPARE(fixture.last("/products").request.method, QByteArray("GET"));
}

void TestBackendReads::changeReadAddsSinceLast()
{
    BackendFixture fixture;
    // This record lies one second before the asked time, 10:20:29 against 10:20:30, so it must be
    // left out; the other lies a day later.
    fixture->addRecord(QStringLiteral("/products"), record("old", "c", "s", "2024-05-01 10:20:29"));
    fixture->addRecord(QStringLiteral("/products"), record("new", "c", "s", "2024-05-02 08:00:00"));

    HttpUtility http;
    const auto changed
        = awaitTask(http.getChanges<TestJsonRecord>(ReadId::products, {"c", "s"}, "2024-05-01 10:20:30"));
    QCOMPARE(guids(changed), QStringList({"new"}));
    // The time goes in as a third parameter after the scope values. Its space becomes %20 while
    // the colons stay as they are.
    QCOMPARE(fixture.last("/products").request.target,
        QByteArray("/products?cguid=c&sguid=s&updated_at=2024-05-01%2010:20:30"));
}

void TestBackendReads::attributeLinesLiveUnderAttributes()
{
    BackendFixture fixture;
    fixture->addRecord(QStringLiteral("/attributelines"), record("line", "c"));
    HttpUtility http;
    const auto lines = awaitTask(http.getList<TestJsonRecord>(ReadId::attributeLines, {"c"}));
    QCOMPARE(guids(lines), QStringList({"line"}));
}

void TestBackendReads::queryValuesAreEncoded()
{
    BackendFixture fixture;
    // The company value holds characters that would break a raw query: & would end the value, and
    // # would start a fragment that is never sent. The record is found only if encoding and
    // decoding give back the same text.
    fixture->addRecord(
        QStringLiteral("/images"), json::object {{"guid", "i"}, {"cguid", "A&B=C é#+"}, {"type", "Product"}});
    HttpUtility http;
    const auto images = awaitTask(http.getList<TestJsonRecord>(ReadId::images, {"A&B=C é#+", "Product"}));
    QCOMPARE(guids(images), QStringList({"i"}));
    // The letter é is two bytes in UTF-8 and so becomes %C3%A9. The plus sign becomes %2B, as a
    // raw one may be read as a space.
    QCOMPARE(fixture.last("/images").request.target, QByteArray("/images?cguid=A%26B%3DC%20%C3%A9%23%2B&type=Product"));
}

void TestBackendReads::failedRead_data()
{
    // Statuses 201 and 204 count as failures too, although both are in the 2xx range. A change
    // read has its own wording, with "checksum" before the list name.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("changeRead");
    QTest::addColumn<QString>("text");
    QTest::newRow("204 full") << 204 << false << QStringLiteral("Exception: Failed to load categories");
    QTest::newRow("201 full") << 201 << false << QStringLiteral("Exception: Failed to load categories");
    QTest::newRow("500 full") << 500 << false << QStringLiteral("Exception: Failed to load categories");
    QTest::newRow("404 change") << 404 << true << QStringLiteral("Exception: Failed to load checksum categories");
}

void TestBackendReads::failedRead()
{
    QFETCH(int, status);
    QFETCH(bool, changeRead);
    QFETCH(QString, text);
    BackendFixture fixture;
    // A 204 answer has no body, so in that row the second log line is expected to be empty.
    const QByteArray body = status == 204 ? QByteArray() : QByteArray("{\"error\":\"boom\"}");
    fixture->setFault(QStringLiteral("/categories"), DevBackend::statusFault(status, body));
    BackendLogCapture log;
    HttpUtility http;
    try {
        if (changeRead)
            awaitTask(http.getChanges<TestJsonRecord>(ReadId::categories, {"c"}, "2024-01-01 00:00:00"));
        else
            awaitTask(http.getList<TestJsonRecord>(ReadId::categories, {"c"}));
        QFAIL("the read did not fail");
    } catch (const HttpException& e) {
        QCOMPARE(e.text(), text);
    }
    // Exactly two lines, the status and then the body: for the 500 row that is "500" followed by
    // the error object.
    QCOMPARE(log.lines(), QStringList({QString::number(status), QString::fromUtf8(body)}));
}

void TestBackendReads::compositeReadFailsWithoutLogging()
{
    BackendFixture fixture;
    fixture->setFault(QStringLiteral("/composite_products"), DevBackend::statusFault(500));
    BackendLogCapture log;
    HttpUtility http;
    QVERIFY_THROWS_EXCEPTION(HttpException, awaitTask(http.getList<TestJsonRecord>(ReadId::compositeProducts, {"p"})));
    // The same status on /categories leaves two log lines; a failed composite read must raise its
    // exception and leave none.
    QVERIFY(log.lines().isEmpty());
}

void TestBackendReads::userReplyBodiesAreNotLogged()
{
    BackendFixture fixture;
    // The body carries a password, so a logged body would show up in the capture.
    fixture->setFault(QStringLiteral("/users"), DevBackend::statusFault(500, "{\"password\":\"hunter2\"}"));
    BackendLogCapture log;
    HttpUtility http;
    try {
        awaitTask(http.getList<TestJsonRecord>(ReadId::users, {"c"}));
        QFAIL("the read did not fail");
    } catch (const HttpException& e) {
        // message() is the bare text; text(), compared in failedRead, has "Exception: " in front
        // of it.
        QCOMPARE(e.message(), QStringLiteral("Failed to load users"));
    }
    // value(0) gives an empty string when nothing was logged, so an empty log fails the comparison
    // instead of indexing past the end.
    QCOMPARE(log.lines().value(0), QStringLiteral("500"));
    QVERIFY(!log.anyContains(QStringLiteral("hunter2")));
}

void TestBackendReads::undecodableReply_data()
{
    // Each body is sent with status 200, so only decoding can fail the read.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("{\"products\": [");
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    QTest::newRow("list key missing") << QByteArray("{\"items\": []}");
    QTest::newRow("list key null") << QByteArray("{\"products\": null}");
    // One bad element fails the whole read, even though the element before it is a proper object.
    QTest::newRow("element not an object") << QByteArray("{\"products\": [{\"guid\":\"a\"}, 3]}");
}

void TestBackendReads::undecodableReply()
{
    QFETCH(QByteArray, body);
    BackendFixture fixture;
    fixture->setFault(QStringLiteral("/products"), DevBackend::statusFault(200, body));
    HttpUtility http;
    QVERIFY_THROWS_EXCEPTION(
        ResponseFormatError, awaitTask(http.getList<TestJsonRecord>(ReadId::products, {"c", "s"})));
}

void TestBackendReads::recordReaderErrorReachesCaller()
{
    BackendFixture fixture;
    // The envelope is well formed, but the guid is a number. The error of the record reader must
    // come through as its own type, not as ResponseFormatError.
    fixture->setFault(QStringLiteral("/brands"), DevBackend::statusFault(200, "{\"brands\": [{\"guid\": 7}]}"));
    HttpUtility http;
    QVERIFY_THROWS_EXCEPTION(JsonConversionError, awaitTask(http.getList<TestJsonRecord>(ReadId::brands, {"c"})));
}

void TestBackendReads::emptyListIsNoFailure()
{
    BackendFixture fixture;
    HttpUtility http;
    // No records are seeded and no scope values are passed. The result is an empty list without an
    // exception, and the target has no question mark.
    QVERIFY(awaitTask(http.getList<TestJsonRecord>(ReadId::permissions, {})).empty());
    QCOMPARE(fixture.last("/permissions").request.target, QByteArray("/permissions"));
}

void TestBackendReads::transportFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("never answers") << int(DevBackend::FaultKind::neverAnswer);
    QTest::newRow("drops the connection") << int(DevBackend::FaultKind::dropConnection);
}

void TestBackendReads::transportFailures()
{
    QFETCH(int, kind);
    BackendFixture fixture;
    // With neverAnswer the read can end only because the client gives up waiting; dropConnection
    // ends it from the other side. Both must surface as TransportError.
    fixture->setFault(QStringLiteral("/users"), DevBackend::fault(DevBackend::FaultKind(kind)));
    HttpUtility http;
    try {
        awaitTask(http.getList<TestJsonRecord>(ReadId::users, {"secret-company-guid"}));
        QFAIL("the read did not fail");
    } catch (const TransportError& e) {
        // The company guid is part of the request query, so an error text that quoted the address
        // would reveal it.
        QVERIFY2(!e.message().contains(QStringLiteral("secret-company-guid")), qPrintable(e.message()));
    }
}

void TestBackendReads::singleImage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("guid"); // empty: fails with the format text
    // The array holds two elements, a and b, and the first one is taken.
    QTest::newRow("one element") << QByteArray("{\"images\": [{\"guid\": \"a\"}, {\"guid\": \"b\"}]}") << "a";
    QTest::newRow("an object") << QByteArray("{\"images\": {\"guid\": \"o\"}}") << "o";
    QTest::newRow("empty array") << QByteArray("{\"images\": []}") << QString();
    QTest::newRow("missing key") << QByteArray("{}") << QString();
    QTest::newRow("other value") << QByteArray("{\"images\": \"x\"}") << QString();
}

void TestBackendReads::singleImage()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, guid);
    BackendFixture fixture;
    fixture->setFault(QStringLiteral("/images"), DevBackend::statusFault(200, body));
    HttpUtility http;
    // Rows with a guid return from the read and rows without one land in the catch, where the
    // check for an empty guid fails a row that should have succeeded. Both ways go on to the
    // target check below.
    try {
        const json::object image = awaitTask(http.getSingleImageJson("owner", "Product"));
        QCOMPARE(TestJsonRecord::fromJson(image)->guid, guid);
    } catch (const HttpException& e) {
        QVERIFY(guid.isEmpty());
        QCOMPARE(e.text(), QStringLiteral("Exception: Unexpected image response format"));
    }
    // The guid in the query is the one the caller passed, "owner", not the guid found in the
    // reply.
    QCOMPARE(fixture.last("/images").request.target, QByteArray("/images?guid=owner&type=Product"));
}

void TestBackendReads::managerPinsAreRaw()
{
    BackendFixture fixture;
    fixture->addRecord(QStringLiteral("/managerpins"),
        json::object {{"cguid", "c"}, {"uguid", "u"}, {"pguid", "p"}, {"login_pin", "1234"}});
    HttpUtility http;
    // These come back as plain JSON objects, so the fields are looked up by key and no model type
    // takes part.
    const auto pins = awaitTask(http.getManagerActionsUserPermissions("c"));
    QCOMPARE(pins.size(), size_t(1));
    QCOMPARE(pins[0].at("login_pin").as_string(), "1234");
}

void TestBackendReads::namedReadGivesRecords()
{
    BackendFixture fixture;
    fixture->addRecord(QStringLiteral("/brands"), json::object {{"guid", "b1"}, {"cguid", "c"}, {"name", "Acme"}});
    HttpUtility http;
    const auto brands = awaitTask(http.getBrands("c"));
    QCOMPARE(brands.size(), size_t(1));
    // The guid and name of a brand are optional, so the comparison also fails when the value is
    // absent.
    QCOMPARE(brands[0]->guid, std::optional<QString>("b1"));
    QCOMPARE(brands[0]->name, std::optional<QString>("Acme"));
}

QTEST_GUILESS_MAIN(TestBackendReads)
#include "test_backend_reads.moc"
