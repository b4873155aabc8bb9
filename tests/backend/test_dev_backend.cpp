/*
 * Tests the DevBackend that other tests use in place of a real server: its program, its data file,
 * its faults, and how it stores, filters and dates records. Most tests write through writeThrough
 * or addRecord, then look at the result both over HTTP and directly through records, checksum and
 * requestsTo. Values are judged by their JSON kind, because the backend turns form texts into the
 * kind set for each path and key. Date tests depend on the local zone of the process, so the one
 * that changes TZ puts it back at its end.
 */
#include "backend/form_encoding.h"
#include "backend/http_utility.h"
#include "backend/write_through.h"
#include "models/basket.h"
#include "models/brand.h"
#include "models/record_dates.h"
#include "record_shapes.h"
#include "resource_table.h"
#include "support/backend_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <ctime>
#include <limits>
#include <map>

namespace json = boost::json;

namespace {

// Checks the shape only, not whether weekday and date agree: "Mon, 02 May 2024 10:00:00 GMT"
// matches although that day was a Thursday.
const QRegularExpression kHttpDate(
    QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"));
// Open at the end, so a fraction or a zone after the seconds still counts. A text with a space in
// place of the T does not match.
const QRegularExpression kIsoDate(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"));

// The JSON kind of a value, in the words of the rows below.
QString kindOf(const json::value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "bool";
    // Boost.JSON keeps whole numbers in two kinds, signed and unsigned. The rows do not care
    // which, only that the number is not a double.
    case json::kind::int64:
    case json::kind::uint64:
        return "integer";
    case json::kind::double_:
        return "number";
    case json::kind::array:
        return "list";
    case json::kind::object:
        return "object";
    case json::kind::string: {
        const QString text = QString::fromUtf8(value.get_string().c_str());
        if (kHttpDate.match(text).hasMatch())
            return "http date";
        if (kIsoDate.match(text).hasMatch())
            return "iso date";
        return "text";
    }
    }
    return "?";
}

// "decimal text" is a text that holds a number; every other kind is told by kindOf.
bool hasKind(const json::value& value, const QString& kind)
{
    if (kind == QLatin1String("decimal text")) {
        bool number = false;
        if (value.is_string())
            QString::fromUtf8(value.get_string().c_str()).toDouble(&number);
        return number;
    }
    return kindOf(value) == kind;
}

// Gives the whole reply object, with the list still under its key. A body that is not JSON, or not
// an object, throws and so fails the calling test.
json::object listReply(const QByteArray& body)
{
    return json::parse(std::string_view(body.constData(), size_t(body.size()))).as_object();
}

// Order is kept. A record without the key, or with a value there that is not a string, throws
// instead of being skipped.
QStringList guidsOf(const json::array& list, const char* key = "guid")
{
    QStringList guids;
    for (const json::value& entry : list)
        guids << QString::fromUtf8(entry.as_object().at(key).as_string().c_str());
    return guids;
}

} // namespace

// Each test builds its own backend, directly or inside a BackendFixture, so records, faults,
// clocks and request logs do not carry over from one to the next.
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
    void olderDemoFileIsSeededAgain();
    void faultsCanBeLimited();
    void heldAnswersGoOutOnceWhenReleased_data();
    void heldAnswersGoOutOnceWhenReleased();
    void formWritesTakeTheBackendsKinds_data();
    void formWritesTakeTheBackendsKinds();
    void valueOfTheWrongKindIsRefused();
    void writesNumberAndDateTheirRecords_data();
    void writesNumberAndDateTheirRecords();
    void listReadsFilterByTheirScopeOnly_data();
    void listReadsFilterByTheirScopeOnly();
    void promotionProductsFollowTheirPromotionsSites();
    void changeReadsCompareDates();
    void onhandIsOneRecordPerProductAndSite();
    void recordsTakeTheKindOfEachValueConverted();
    void demoRecordsHaveTheBackendsKinds_data();
    void demoRecordsHaveTheBackendsKinds();
    void demoStampsEveryDownload();
    void onlyTheVerbsOfThePathAreAnswered();
    void datesAreTheSitesLocalTime();
    void changeReadFindsWhatChangedSinceTheTillsText();
};

void TestDevBackend::programAnnouncesItsAddress()
{
    // Needs TUVANE_BIN_DIR in the environment. When it is unset the path starts at the root
    // directory and the check for the file below fails.
    const QString program = qEnvironmentVariable("TUVANE_BIN_DIR") + "/tuvane-dev-backend";
    QVERIFY(QFile::exists(program));
    QProcess process;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
    // announced line is then how a caller learns the port.
    process.start(program, {"--demo", "--port", "0"});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForReadyRead(10000));
    const QByteArray line = process.readLine().trimmed();
    // The line has to be read before this. The program does not end by itself, and waiting after
    // the kill keeps the QProcess from being destroyed while its child still runs.
    process.kill();
    process.waitForFinished();
    QVERIFY2(QRegularExpression("^listening on http://127\\.0\\.0\\.1:\\d+$").match(QString::fromUtf8(line)).hasMatch(),
        line.constData());
}

void TestDevBackend::writesMoveChecksumsAndChangeReads()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    // Before the first write there are no stamps for this company, so the stamp found later must
    // come from the post.
    QVERIFY(fixture->checksum("cguid", "c1").empty());
    QVERIFY(
        awaitTask(writeThrough(*client, WriteVerb::post, "/categories", {{"guid", "k1"}, {"cguid", "c1"}})).succeeded);
    const auto stamps = fixture->checksum("cguid", "c1");
    QVERIFY(stamps.contains("categories"));
    QVERIFY(QString::fromUtf8(stamps.at("categories").as_string().c_str()).endsWith(" GMT"));

    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + "/checksums?cguid=c1")));
    const auto body = boost::json::parse(reply.body.toStdString()).as_object();
    // The stamps come wrapped in a list of one object, under a key with its own spelling.
    QCOMPARE(body.at("CheckSum").as_array().size(), size_t(1));

    // A time far after the write, so nothing has changed since. The answer keeps the list key with
    // an empty array, which a client can tell from a reply that lacks its list.
    const auto later
        = awaitTask(client->get(QUrl(fixture->baseUrl() + "/categories?cguid=c1&updated_at=2999-01-01%2000:00:00")));
    QCOMPARE(later.body, QByteArray("{\"categories\":[]}"));
}

void TestDevBackend::duplicatePostIsFlagged()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    // The same guid twice: both requests are recorded, only the second is marked as a duplicate,
    // and a single record remains.
    awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", {{"guid", "t1"}, {"sguid", "s"}}));
    awaitTask(writeThrough(*client, WriteVerb::post, "/tenders", {{"guid", "t1"}, {"sguid", "s"}}));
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
    // Two paths with different delete rules: a brand stays and gains a deleted_at, while a basket
    // is removed.
    awaitTask(writeThrough(*client, WriteVerb::post, "/brands", {{"guid", "b"}, {"cguid", "c"}}));
    awaitTask(writeThrough(*client, WriteVerb::post, "/baskets", {{"guid", "k"}, {"sguid", "s"}}));
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::delete_, "/brands", {{"guid", "b"}})).succeeded);
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::delete_, "/baskets", {{"guid", "k"}})).succeeded);
    QCOMPARE(fixture->records("/brands").size(), size_t(1));
    QVERIFY(fixture->records("/brands").front().contains("deleted_at"));
    QVERIFY(fixture->records("/baskets").empty());
    // The removed basket is unknown to later writes as well, so the update is answered with 404
    // and does not create it again.
    QCOMPARE(awaitTask(writeThrough(*client, WriteVerb::patch, "/baskets", {{"guid", "k"}})).statusCode, 404);
}

void TestDevBackend::dataFileSurvivesARestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    {
        // The inner block destroys the first backend before the second opens the same file, so
        // what the second holds can only have come from the file.
        DevBackend first;
        QVERIFY(first.setDataFile(file));
        first.seedDemo();
        first.addRecord("/brands", {{"guid", "b-added"}, {"cguid", "demo-company-0001"}});
        first.addFile("logo.png", "png", "image/png");
    }
    DevBackend second;
    QVERIFY(second.setDataFile(file));
    second.seedDemo(); // already seeded: nothing added twice
    // A backend without a data file gives the plain demo counts to compare with, so the brand
    // check needs no fixed number: the restarted backend must have exactly one more.
    DevBackend fresh;
    fresh.seedDemo();
    // The demo company and the company still to be set up, with their users.
    QCOMPARE(second.records("/companies").size(), size_t(2));
    QCOMPARE(second.records("/users").size(), size_t(4));
    QCOMPARE(fresh.records("/companies").size(), size_t(2));
    QCOMPARE(second.records("/brands").size(), fresh.records("/brands").size() + 1);
    // The added brand is still last, so the file also keeps the order of the records.
    QCOMPARE(second.records("/brands").back().at("guid"), boost::json::value("b-added"));
    // The change stamps come back too; without them a client would see no checksums after a
    // restart.
    QVERIFY(!second.checksum("cguid", "demo-company-0001").empty());
}

void TestDevBackend::unreadableDataFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    DevBackend backend;
    QString error;
    // Failure is told in two ways, by the return value and by a filled error text.
    QVERIFY(!backend.setDataFile(file, &error));
    QVERIFY(!error.isEmpty());
    // The file is kept under its old name with a suffix. The pattern leaves the end of the suffix
    // open, and exactly one such file must exist.
    const QStringList aside = QDir(dir.path()).entryList({"backend.json.unreadable-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside[0]));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{ not json"));
}

void TestDevBackend::olderDemoFileIsSeededAgain()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backend.json");
    // Holds a demo company and one product, with a cost stored as a JSON number instead of a text.
    const QByteArray older = R"({"records":{"/companies":[{"guid":"demo-company-0001","name":"Demo Trading"}],)"
                             R"("/products":[{"guid":"old","cguid":"demo-company-0001","cost":8.5}]}})";
    QFile written(file);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write(older);
    written.close();

    DevBackend backend;
    // Unlike the broken file, this one is accepted: 8.5 is read as the decimal text "8.50".
    QVERIFY(backend.setDataFile(file));
    // What the older file held is read in the backend's shapes.
    QCOMPARE(backend.records("/products").front().at("cost"), boost::json::value("8.50"));
    backend.seedDemo();
    // Nine is the count a fresh demo has, so the product from the older file is gone from the live
    // records and was not added to them.
    QCOMPARE(backend.records("/products").size(), size_t(9));
    QVERIFY(!backend.records("/onhand").empty());
    const QStringList aside = QDir(dir.path()).entryList({"backend.json.demo-0-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside[0]));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The copy has the bytes as first written, with 8.5 still a number, so it is the old file
    // itself and not the converted records.
    QCOMPARE(kept.readAll(), older);
}

void TestDevBackend::faultsCanBeLimited()
{
    BackendFixture fixture;
    DevBackend::Fault once = DevBackend::statusFault(503);
    // The fault is used up by the first request: 503 first, then the normal 200.
    once.times = 1;
    fixture->setFault("/health", once);
    auto client = createPerformanceHttpClient();
    QCOMPARE(awaitTask(client->get(QUrl(fixture->baseUrl() + "/health"))).statusCode, 503);
    QCOMPARE(awaitTask(client->get(QUrl(fixture->baseUrl() + "/health"))).statusCode, 200);
    // The broken body comes with status 200, so a client can notice it only by parsing.
    fixture->setFault("/health", DevBackend::fault(DevBackend::FaultKind::malformedJson));
    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + "/health")));
    QCOMPARE(reply.statusCode, 200);
    boost::system::error_code error;
    boost::json::parse(reply.body.toStdString(), error);
    QVERIFY(error);
}

// A test that has done what it did while a delayed request or a late answer was out releases it
// instead of sleeping through the delay: each goes out once, in the order they came, the delayed
// request applied only then, and a second release sends nothing more.
void TestDevBackend::heldAnswersGoOutOnceWhenReleased_data()
{
    QTest::addColumn<DevBackend::FaultKind>("kind");
    // How many records exist while both answers are held. A delayed request is not applied before
    // its release, hence 0; a late answer belongs to a write already applied, hence 2.
    QTest::addColumn<std::size_t>("heldWhileOut");
    QTest::newRow("delayed request") << DevBackend::FaultKind::delay << std::size_t(0);
    QTest::newRow("late answer") << DevBackend::FaultKind::lateReply << std::size_t(2);
}

void TestDevBackend::heldAnswersGoOutOnceWhenReleased()
{
    QFETCH(DevBackend::FaultKind, kind);
    QFETCH(std::size_t, heldWhileOut);
    BackendFixture fixture;
    // The first request may stay out during both waits below, each up to 5 seconds, so the client
    // must allow more than 10. The 20 seconds still end well before the hold of 60.
    setRequestTimeouts({std::chrono::milliseconds(20'000), std::chrono::milliseconds(20'000)});
    DevBackend::Fault held = DevBackend::fault(kind);
    // Longer than the client waits: only the release gets the answers to it.
    held.delayMs = 60'000;
    // Covers both posts below, so each of them is held.
    held.times = 2;
    fixture->setFault("/tenders", held);
    auto client = createPerformanceHttpClient();
    QStringList answered;
    // The guid is taken by value because the coroutine goes on after the call has returned. The
    // lambda captures by reference, so it and the locals must live until both tasks have been
    // awaited.
    const auto post = [&](QString guid) -> QCoro::Task<void> {
        FormFields form;
        form.add(QStringLiteral("guid"), guid).add(QStringLiteral("sguid"), QStringLiteral("s"));
        const WriteResult result = co_await writeThrough(*client, WriteVerb::post, QStringLiteral("/tenders"), form);
        // A write without any status shows as 0, so a client timeout would appear in the list as
        // "t1 0".
        answered << guid + QStringLiteral(" %1").arg(result.statusCode.value_or(0));
    };
    QCoro::Task<void> first = post(QStringLiteral("t1"));
    // The second post starts only when the first has arrived, which fixes the order that the
    // answers are checked against.
    QVERIFY(QTest::qWaitFor([&] { return fixture->requestsTo("/tenders").size() == 1; }, 5000));
    QCoro::Task<void> second = post(QStringLiteral("t2"));
    QVERIFY(QTest::qWaitFor([&] { return fixture->requestsTo("/tenders").size() == 2; }, 5000));
    // Both kinds of fault count as pending here, whether or not the write has been applied.
    QCOMPARE(fixture->pendingLateAnswers(), 2);
    QCOMPARE(fixture->records("/tenders").size(), heldWhileOut);
    QVERIFY(answered.isEmpty());

    fixture->releaseHeldAnswers();
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    // The list is filled as each answer comes in, so it proves the order of release as well as the
    // 201 of each post.
    QCOMPARE(answered, QStringList({"t1 201", "t2 201"}));
    QCOMPARE(fixture->pendingLateAnswers(), 0);
    QCOMPARE(fixture->records("/tenders").size(), std::size_t(2));
    // Released again: nothing is applied, answered or counted twice.
    fixture->releaseHeldAnswers();
    // Gives the event loop a moment, so that a wrongly repeated answer would have time to show in
    // the counts below.
    QTest::qWait(20);
    QCOMPARE(fixture->pendingLateAnswers(), 0);
    QCOMPARE(fixture->records("/tenders").size(), std::size_t(2));
    QCOMPARE(fixture->requestsTo("/tenders").size(), 2);
    for (const auto& recorded : fixture->requestsTo("/tenders"))
        QVERIFY(!recorded.duplicateGuid);
}

void TestDevBackend::formWritesTakeTheBackendsKinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QByteArray>("stored"); // the JSON value kept and answered

    // Prices stay texts with the digits they were sent with: 12.5 is not padded to 12.50.
    QTest::newRow("price as decimal text") << "/products"
                                           << "cost"
                                           << "12.5" << QByteArray("\"12.5\"");
    QTest::newRow("product live as integer") << "/products"
                                             << "live"
                                             << "1" << QByteArray("1");
    QTest::newRow("product type as integer") << "/products"
                                             << "type"
                                             << "2" << QByteArray("2");
    // A whole value with a fraction part still fits an integer key, so 3.0 is stored as 3.
    QTest::newRow("integer sent with a fraction") << "/products"
                                                  << "favourite"
                                                  << "3.0" << QByteArray("3");
    QTest::newRow("weight as number") << "/products"
                                      << "weight"
                                      << "0.25" << QByteArray("0.25");
    QTest::newRow("print label as integer") << "/products"
                                            << "print_label"
                                            << "1" << QByteArray("1");
    // The text null in a form means no value. It becomes a JSON null, not a string of four
    // letters.
    QTest::newRow("no value") << "/products"
                              << "sell"
                              << "null" << QByteArray("null");
    // A number key stores a whole value without its fraction: 2.0 becomes 2, while the 9.15 of the
    // next row stays a double.
    QTest::newRow("composite qty as number") << "/composite_products"
                                             << "qty"
                                             << "2.0" << QByteArray("2");
    QTest::newRow("composite price as number") << "/composite_products"
                                               << "cost"
                                               << "9.15" << QByteArray("9.15");
    // The kind goes by path and key together: live is an integer on products but a text here.
    QTest::newRow("tender type live stays text") << "/tender_types"
                                                 << "live"
                                                 << "1" << QByteArray("\"1\"");
    QTest::newRow("tender category stays text") << "/tenders"
                                                << "category"
                                                << "0" << QByteArray("\"0\"");
    QTest::newRow("weighed line as bool") << "/basketlines"
                                          << "isWeighted"
                                          << "true" << QByteArray("true");
    // The fraction of a second is dropped and the figures stay the same; the weekday is worked out
    // from the date, 1 May 2024 being a Wednesday.
    QTest::newRow("form date as HTTP date")
        << "/barcodes"
        << "deleted_at"
        << "2024-05-01 10:20:30.123" << QByteArray("\"Wed, 01 May 2024 10:20:30 GMT\"");
    // The same sent text as in the barcode row, but images keep their dates in the ISO form.
    QTest::newRow("image date as ISO") << "/images"
                                       << "deleted_at"
                                       << "2024-05-01 10:20:30.123" << QByteArray("\"2024-05-01T10:20:30\"");
    QTest::newRow("user live as integer") << "/users"
                                          << "live"
                                          << "0" << QByteArray("0");
    QTest::newRow("onhand quantity as decimal text") << "/onhand"
                                                     << "onhand"
                                                     << "15.0" << QByteArray("\"15.0\"");
    // A key the path has no kind for is kept as the text it came in, not refused and not dropped.
    QTest::newRow("unknown key as text") << "/products"
                                         << "sguid"
                                         << "s1" << QByteArray("\"s1\"");
}

void TestDevBackend::formWritesTakeTheBackendsKinds()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, sent);
    QFETCH(QByteArray, stored);
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    // Carries every scope key the paths might ask for, so one form serves all rows. The row that
    // tests sguid adds that key a second time, and the later value s1 is the one that must be
    // stored.
    FormFields form {{"guid", "g1"}, {"cguid", "c"}, {"sguid", "s"}, {"pguid", "p"}};
    form.add(key, sent);
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, path, form)).succeeded);
    QCOMPARE(fixture->records(path).size(), size_t(1));
    const json::object& record = fixture->records(path).front();
    QVERIFY(record.contains(key.toStdString()));
    // Compared as JSON values, so that an integer and a number with a fraction differ.
    const json::value expected = json::parse(stored.toStdString());
    QVERIFY2(record.at(key.toStdString()) == expected, json::serialize(record.at(key.toStdString())).c_str());
}

void TestDevBackend::valueOfTheWrongKindIsRefused()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    QVERIFY(
        awaitTask(writeThrough(*client, WriteVerb::post, "/products", {{"guid", "p"}, {"cost", "1.00"}})).succeeded);
    // A good name and a bad cost in one update. The answer is 422 and names the key at fault.
    const WriteResult refused = awaitTask(
        writeThrough(*client, WriteVerb::patch, "/products", {{"guid", "p"}, {"name", "New"}, {"cost", "abc"}}));
    QCOMPARE(refused.statusCode, std::optional<int>(422));
    QVERIFY(refused.body.contains("cost"));
    // Nothing of the refused write is kept.
    const json::object& held = fixture->records("/products").front();
    QCOMPARE(held.at("cost"), json::value("1.00"));
    // The name was valid and still must not appear, so the whole form has to be checked before any
    // of it is stored.
    QVERIFY(!held.contains("name"));
}

void TestDevBackend::writesNumberAndDateTheirRecords_data()
{
    // The columns are the path, the key of its creation date, the form of that date, and whether
    // its records get a running id.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("createdKey");
    QTest::addColumn<QString>("dateKind");
    QTest::addColumn<bool>("numbered");

    QTest::newRow("product") << "/products"
                             << "created_at"
                             << "http date" << true;
    QTest::newRow("barcode") << "/barcodes"
                             << "created_at"
                             << "http date" << false;
    QTest::newRow("setting") << "/settings"
                             << "created_at"
                             << "http date" << false;
    QTest::newRow("image") << "/images"
                           << "created_at"
                           << "iso date" << true;
    // Clients cannot post companies, so the test adds the records itself and then updates them.
    // Both still need an id and a creation date.
    QTest::newRow("company, written by update only") << "/companies"
                                                     << "created_at"
                                                     << "iso date" << true;
    // This path spells its creation key in camel case, which is why the key is a column of its
    // own.
    QTest::newRow("advice") << "/advises"
                            << "createdAt"
                            << "iso date" << true;
}

void TestDevBackend::writesNumberAndDateTheirRecords()
{
    QFETCH(QString, path);
    QFETCH(QString, createdKey);
    QFETCH(QString, dateKind);
    QFETCH(bool, numbered);
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    // The backend makes the records a client only updates (companies come with a sign-up).
    const bool updateOnly = !verbAllowed(verbsOf(path), "POST");
    if (updateOnly) {
        fixture->addRecord(path, {{"guid", "a"}});
        fixture->addRecord(path, {{"guid", "b"}});
    }
    const WriteVerb verb = updateOnly ? WriteVerb::patch : WriteVerb::post;
    // A client's own id and dates do not replace the backend's.
    QVERIFY(
        awaitTask(writeThrough(*client, verb, path, {{"guid", "a"}, {"id", "77"}, {createdKey, "2000-01-01 00:00:00"}}))
            .succeeded);
    QVERIFY(awaitTask(writeThrough(*client, verb, path, {{"guid", "b"}})).succeeded);
    const auto& list = fixture->records(path);
    QCOMPARE(list.size(), size_t(2));
    for (const json::object& record : list) {
        QCOMPARE(kindOf(record.at(createdKey.toStdString())), dateKind);
        QVERIFY(!QString::fromUtf8(record.at(createdKey.toStdString()).as_string().c_str()).startsWith("2000"));
        // The first write sends an id of its own, so on paths without numbering this also shows
        // that a sent id is not stored.
        QCOMPARE(record.contains("id"), numbered);
    }
    // Numbers start at 1 for the path and follow the order of creation. The first record has 1
    // although its form asked for 77.
    if (numbered) {
        QCOMPARE(list[0].at("id"), json::value(1));
        QCOMPARE(list[1].at("id"), json::value(2));
    }
}

void TestDevBackend::listReadsFilterByTheirScopeOnly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("records"); // a JSON array added in order
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    // p2 belongs to another site and is still returned, because the site in the query is ignored
    // here; p3 is dropped for its company.
    QTest::newRow("products by company, whatever site asks")
        << "/products"
        << QByteArray(
               R"([{"guid":"p1","cguid":"c"},{"guid":"p2","cguid":"c","sguid":"other"},{"guid":"p3","cguid":"x"}])")
        << "cguid=c&sguid=s1" << QStringList {"p1", "p2"};
    QTest::newRow("tenders by site") << "/tenders"
                                     << QByteArray(R"([{"guid":"t1","sguid":"s1"},{"guid":"t2","sguid":"s2"}])")
                                     << "sguid=s1" << QStringList {"t1"};
    // Three kinds of record pass: one of the asked site, one with no site, and one whose site is
    // 0000. Another site, g2, and another company, g5, are left out.
    QTest::newRow("settings of the site and of the company")
        << "/settings"
        << QByteArray(
               R"([{"guid":"g1","cguid":"c","sguid":"s1"},{"guid":"g2","cguid":"c","sguid":"s2"},)"
               R"({"guid":"g3","cguid":"c"},{"guid":"g4","cguid":"c","sguid":"0000"},{"guid":"g5","cguid":"x"}])")
        << "cguid=c&sguid=s1" << QStringList {"g1", "g3", "g4"};
    QTest::newRow("basket lines by basket")
        << "/basketlines" << QByteArray(R"([{"guid":"l1","basket_guid":"b1"},{"guid":"l2","basket_guid":"b2"}])")
        << "basket_guid=b2" << QStringList {"l2"};
    QTest::newRow("images by company and owner type")
        << "/images"
        << QByteArray(R"([{"guid":"i1","cguid":"c","type":"Product"},{"guid":"i2","cguid":"c","type":"User"}])")
        << "cguid=c&type=User" << QStringList {"i2"};
    // Here the query names a guid and a type without a company, and the answer is still a list,
    // with a single entry.
    QTest::newRow("one image by its owner")
        << "/images"
        << QByteArray(R"([{"guid":"i1","cguid":"c","type":"Product"},{"guid":"i2","cguid":"c","type":"Product"}])")
        << "guid=i2&type=Product" << QStringList {"i2"};
    // The query pads the merchant id with trailing spaces while the record holds M1 without them,
    // so the comparison must not count the padding.
    QTest::newRow("advices by the padded merchant id")
        << "/advises" << QByteArray(R"([{"guid":"a1","mid":"M1","tid":"T1"},{"guid":"a2","mid":"M2","tid":"T1"}])")
        << "mid=M1%20%20%20%20%20%20%20%20%20%20%20%20%20&tid=T1" << QStringList {"a1"};
    // The site asked for is matched with the receiving site of the document. o1 belongs to s2 but
    // is received at s1; o2 has s1 as its own site only and is left out.
    QTest::newRow("received documents by receiving site")
        << "/receiving-supplier-order"
        << QByteArray(R"([{"guid":"o1","sguid":"s2","receiving_location_guid":"s1"},{"guid":"o2","sguid":"s1"}])")
        << "sguid=s1" << QStringList {"o1"};
    QTest::newRow("permissions for everyone")
        << "/permissions" << QByteArray(R"([{"guid":"p1"},{"guid":"p2"}])") << "" << QStringList {"p1", "p2"};
}

void TestDevBackend::listReadsFilterByTheirScopeOnly()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, records);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    BackendFixture fixture;
    // Received documents are supplier documents; the rest live under their own path.
    const QString storedAt = path == "/receiving-supplier-order" ? QStringLiteral("/supplierorder") : path;
    const json::value given = json::parse(records.toStdString());
    for (const json::value& record : given.as_array())
        fixture->addRecord(storedAt, record.as_object());
    auto client = createPerformanceHttpClient();
    // The question mark is added only when there is a query, so the permissions row asks for the
    // bare path.
    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + path + (query.isEmpty() ? "" : "?" + query))));
    QCOMPARE(reply.statusCode, 200);
    const json::object body = listReply(reply.body);
    // The reply must hold nothing but its list. That is also what lets the next line take the
    // first entry without knowing its key, which differs from path to path.
    QCOMPARE(body.size(), size_t(1));
    QCOMPARE(guidsOf(body.begin()->value().as_array()), expected);
}

void TestDevBackend::promotionProductsFollowTheirPromotionsSites()
{
    BackendFixture fixture;
    fixture->addRecord("/promotions", {{"guid", "here"}, {"cguid", "c"}, {"sites", json::array {"s1", "s2"}}});
    fixture->addRecord("/promotions", {{"guid", "elsewhere"}, {"cguid", "c"}, {"sites", json::array {"s3"}}});
    // A promotion without a list of sites applies to every site.
    fixture->addRecord("/promotions", {{"guid", "everywhere"}, {"cguid", "c"}});
    // Each product line takes its promotion's id as its own guid, so the result reads as a list of
    // promotions. The last id has no promotion behind it.
    for (const char* promotion : {"here", "elsewhere", "everywhere", "unknown"})
        fixture->addRecord(
            "/product_promotions", {{"guid", promotion}, {"promotion_id", promotion}, {"product_id", "p"}});
    auto client = createPerformanceHttpClient();
    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + "/product_promotions?sguid=s2")));
    // s2 is in the list of "here" and not in that of "elsewhere". The line whose promotion does
    // not exist is left out too.
    QCOMPARE(guidsOf(listReply(reply.body).at("product_promotions").as_array()), QStringList({"here", "everywhere"}));
}

void TestDevBackend::changeReadsCompareDates()
{
    BackendFixture fixture;
    // As texts, "Mon, 03 Jun" sorts before "Wed, 01 May"; as dates it is a month later.
    fixture->addRecord("/brands", {{"guid", "may"}, {"cguid", "c"}, {"updated_at", "Wed, 01 May 2024 10:00:00 GMT"}});
    fixture->addRecord("/brands", {{"guid", "june"}, {"cguid", "c"}, {"updated_at", "Mon, 03 Jun 2024 10:00:00 GMT"}});
    fixture->addRecord("/brands", {{"guid", "form"}, {"cguid", "c"}, {"updated_at", "2024-05-20 08:00:00"}});
    // A date in the form style is rewritten as an HTTP date when it is added, with the same
    // figures and the right weekday.
    QCOMPARE(fixture->records("/brands")[2].at("updated_at"), json::value("Mon, 20 May 2024 08:00:00 GMT"));
    auto client = createPerformanceHttpClient();
    const auto reply
        = awaitTask(client->get(QUrl(fixture->baseUrl() + "/brands?cguid=c&updated_at=2024-05-15%2000:00:00")));
    // With 15 May as the limit only the record of 1 May drops out. The rest come in the order they
    // were added, not by date.
    QCOMPARE(guidsOf(listReply(reply.body).at("brands").as_array()), QStringList({"june", "form"}));
}

void TestDevBackend::onhandIsOneRecordPerProductAndSite()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    // No guid is sent: product and site together decide which record a post belongs to. The "null"
    // stands for a missing value.
    const auto send = [&](const char* site, const char* product, const char* qty) {
        return awaitTask(writeThrough(*client, WriteVerb::post, "/onhand",
            {{"sguid", site}, {"pguid", product}, {"onhand", qty}, {"checked", "null"}}));
    };
    QVERIFY(send("s1", "p1", "10.0").succeeded);
    QVERIFY(send("s1", "p1", "7.0").succeeded);
    QVERIFY(send("s2", "p1", "3.0").succeeded);
    // Three posts give two records, since the second post for s1 and p1 updates the first instead
    // of adding to the list.
    QCOMPARE(fixture->records("/onhand").size(), size_t(2));
    QVERIFY(fixture->checksum("sguid", "s1").contains("onhand"));

    const auto reply = awaitTask(client->get(QUrl(fixture->baseUrl() + "/onhand?sguid=s1")));
    const json::array list = listReply(reply.body).at("onhand").as_array();
    QCOMPARE(list.size(), size_t(1));
    const json::object& record = list[0].as_object();
    // The later quantity replaces the earlier one, 7.0 after 10.0; the two are not summed.
    QCOMPARE(record.at("onhand"), json::value("7.0"));
    QCOMPARE(record.at("pguid"), json::value("p1"));
    QCOMPARE(kindOf(record.at("id")), QStringLiteral("integer"));
    QCOMPARE(kindOf(record.at("updated_at")), QStringLiteral("http date"));
}

// A record brought into the backend's kinds, whatever kinds and forms its values come in (a file
// from before, a test's own record), holds each known key's value converted into the key's kind
// where it converts, and every other value as it was.
void TestDevBackend::recordsTakeTheKindOfEachValueConverted()
{
    // Mixes plain values with edge cases: whole numbers too large for a signed integer, negative
    // zero, padded and empty texts, a date whose weekday is wrong, times that a zone skips, lists
    // written as text, and nested lists.
    const std::vector<json::value> values {nullptr, std::int64_t(0), std::int64_t(7), std::int64_t(-3),
        std::int64_t(1) << 60, std::numeric_limits<std::uint64_t>::max(), 2.5, 3.0, -0.0, 1e300, 0.1, true, false, "",
        "12", "12.50", " 7 ", "-0.5", "abc", "true", "false", "1", "0", "null", "Thu, 02 May 2024 10:00:00 GMT",
        "Mon, 02 May 2024 10:00:00 GMT", "Sun, 29 Sep 2024 02:30:00 GMT", "2024-05-01T10:20:30", "2024-09-29T02:30:00",
        "2024-05-01 10:20:30.123Z", "2024-05-01", "not a date", R"(["a","b"])", "a,b , c", "Cr\u00e8me", json::array {},
        json::array {"a", "b"}, json::array {"\u00e9t\u00e9"}, json::array {1, "x", nullptr},
        json::array {json::array {1}}, json::object {{"a", 1}}};
    // The seed is fixed, so each run builds the same records and a failure can be repeated.
    QRandomGenerator random(71);
    int records = 0;
    for (const ResourceRow& row : resources()) {
        for (int n = 0; n < 20; ++n) {
            json::object record;
            for (const KeyKind& key : row.keys) {
                // Leaves out about one key in four, so records with gaps are shaped as well as
                // full ones.
                if (random.bounded(4) != 0)
                    record[key.key] = values[random.bounded(quint32(values.size()))];
            }
            // No row has a kind for this key, so its value must come through shaping unchanged,
            // whatever it is.
            record["not_a_key_of_the_table"] = values[random.bounded(quint32(values.size()))];
            json::object expected = record;
            for (auto& entry : expected) {
                const auto kind = row.kindOf(QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size())));
                if (!kind)
                    continue;
                // A value that does not convert stays as it was. Shaping is therefore not the
                // place where bad values are refused; form writes do that on their own.
                if (auto value = record_shapes::converted(*kind, entry.value()))
                    entry.value() = std::move(*value);
            }
            const json::object shaped = record_shapes::shaped(row, record);
            // The serialized texts are compared, so the order of the keys counts and an integer
            // differs from a double of the same value.
            if (json::serialize(shaped) != json::serialize(expected))
                QFAIL(
                    qPrintable(QStringLiteral("%1: %2 is shaped as %3, not %4")
                                   .arg(QString::fromLatin1(row.path), QString::fromStdString(json::serialize(record)),
                                       QString::fromStdString(json::serialize(shaped)),
                                       QString::fromStdString(json::serialize(expected)))));
            ++records;
        }
    }
    // Guards against a table that has shrunk: at 20 records for each row, more than 500 needs at
    // least 26 rows.
    QVERIFY(records > 500);

    // A date is what reading and writing it give, asked again and in another zone alike: a UTC
    // time moves to the zone's figures, and a time its clocks skip is the zone's to move.
    const std::optional<QByteArray> zoneBefore
        = qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;
    const std::vector<const char*> dates {"Thu, 02 May 2024 10:00:00 GMT", "Mon, 02 May 2024 10:00:00 GMT",
        "Sun, 29 Sep 2024 02:30:00 GMT", "2024-09-29T02:30:00", "2024-05-01 10:20:30.123Z", "2024-05-01", "not a date",
        ""};
    std::map<std::string, std::string> inZone;
    // The first zone comes back after another one, so a result remembered from a zone that no
    // longer applies would be noticed.
    for (const char* zone : {"Pacific/Auckland", "Africa/Johannesburg", "Pacific/Auckland"}) {
        qputenv("TZ", zone);
        // Makes the C library read the changed variable; setting the environment alone need not
        // move its local time.
        tzset();
        for (const JsonKind kind : {JsonKind::httpDate, JsonKind::isoDate}) {
            // The second round asks the same again, so an answer that was remembered has to equal
            // one that was worked out.
            for (int again = 0; again < 2; ++again) {
                for (const char* text : dates) {
                    // Texts that are no date, the empty one included, give no value here, and the
                    // conversion must then give none either.
                    const std::optional<QDateTime> at = record_shapes::readDate(QString::fromUtf8(text));
                    const std::optional<json::value> expected = at
                        ? std::optional<json::value>(record_shapes::dateText(kind, *at).toStdString())
                        : std::nullopt;
                    QCOMPARE(record_shapes::converted(kind, json::value(text)), expected);
                }
            }
        }
        // This entry ends in Z and so is a UTC time. 10:20 UTC on that day is 22:20 in Auckland
        // and 12:20 in Johannesburg, which is why the two results must differ.
        inZone[zone] = json::serialize(*record_shapes::converted(JsonKind::isoDate, json::value(dates[4])));
    }
    QVERIFY(inZone["Pacific/Auckland"] != inZone["Africa/Johannesburg"]);
    // The zone belongs to the whole process, and tests that run later work with local times. A
    // variable that was unset is removed again instead of being left empty.
    if (zoneBefore)
        qputenv("TZ", *zoneBefore);
    else
        qunsetenv("TZ");
    tzset();
}

void TestDevBackend::demoRecordsHaveTheBackendsKinds_data()
{
    // Unlike the form test, these rows name a kind and not a value, so the demo data can change
    // its figures without touching them.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");

    QTest::newRow("product cost") << "/products"
                                  << "cost"
                                  << "decimal text";
    QTest::newRow("product sell") << "/products"
                                  << "sell"
                                  << "decimal text";
    QTest::newRow("product vat") << "/products"
                                 << "vat"
                                 << "decimal text";
    QTest::newRow("product live") << "/products"
                                  << "live"
                                  << "integer";
    QTest::newRow("product type") << "/products"
                                  << "type"
                                  << "integer";
    QTest::newRow("product id") << "/products"
                                << "id"
                                << "integer";
    QTest::newRow("product created") << "/products"
                                     << "created_at"
                                     << "http date";
    // The key takes any number, but whole quantities are stored as integers, so that is the kind
    // the demo shows.
    QTest::newRow("composite qty") << "/composite_products"
                                   << "qty"
                                   << "integer";
    QTest::newRow("composite cost") << "/composite_products"
                                    << "cost"
                                    << "number";
    QTest::newRow("category live") << "/categories"
                                   << "live"
                                   << "integer";
    QTest::newRow("attribute lines") << "/attributes"
                                     << "lines"
                                     << "list";
    QTest::newRow("variant live") << "/variants"
                                  << "live"
                                  << "integer";
    QTest::newRow("barcode updated") << "/barcodes"
                                     << "updated_at"
                                     << "http date";
    // The exception among the live keys of this table: a text here, an integer in the other rows.
    QTest::newRow("tender type live") << "/tender_types"
                                      << "live"
                                      << "text";
    QTest::newRow("tender type index") << "/tender_types"
                                       << "index"
                                       << "integer";
    QTest::newRow("user live") << "/users"
                               << "live"
                               << "integer";
    QTest::newRow("user created") << "/users"
                                  << "created_at"
                                  << "http date";
    QTest::newRow("site live") << "/sites"
                               << "live"
                               << "integer";
    QTest::newRow("company created") << "/companies"
                                     << "created_at"
                                     << "iso date";
    // The key is spelled in mixed case, and the lookup is exact.
    QTest::newRow("company onboarded") << "/companies"
                                       << "OnBoarded"
                                       << "integer";
    QTest::newRow("permission live") << "/permissions"
                                     << "live"
                                     << "integer";
    QTest::newRow("setting active") << "/settings"
                                    << "active"
                                    << "integer";
    QTest::newRow("onhand quantity") << "/onhand"
                                     << "onhand"
                                     << "decimal text";
    QTest::newRow("onhand sell") << "/onhand"
                                 << "sell"
                                 << "decimal text";
    QTest::newRow("community balance") << "/communities"
                                       << "credit_limit"
                                       << "decimal text";
    QTest::newRow("community type") << "/communities"
                                    << "type"
                                    << "integer";
    QTest::newRow("promotion start") << "/promotions"
                                     << "start_date"
                                     << "http date";
    QTest::newRow("promotion discount") << "/product_promotions"
                                        << "discount_percentage"
                                        << "decimal text";
    QTest::newRow("receipt line top") << "/receiptlines"
                                      << "top"
                                      << "integer";
}

void TestDevBackend::demoRecordsHaveTheBackendsKinds()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, kind);
    DevBackend backend;
    backend.seedDemo();
    // Without this an empty list would pass, as the loop below would check nothing.
    QVERIFY(!backend.records(path).empty());
    for (const json::object& record : backend.records(path)) {
        const QString shown = QString::fromStdString(json::serialize(record));
        // Each record of the path must have the key, not just one; the message shows the record
        // that lacks it.
        QVERIFY2(record.contains(key.toStdString()), qPrintable(shown));
        QVERIFY2(hasKind(record.at(key.toStdString()), kind), qPrintable(shown));
    }
}

void TestDevBackend::demoStampsEveryDownload()
{
    DevBackend backend;
    backend.seedDemo();
    QCOMPARE(backend.records("/products").size(), size_t(9));
    const json::object company = backend.checksum("cguid", "demo-company-0001");
    // These are the names used in the stamps, which can differ from the paths: tenderTypes here,
    // /tender_types there.
    for (const char* key : {"products", "categories", "brands", "tags", "attributes", "attribute_lines", "variants",
             "community", "users", "sites", "tenderTypes", "images", "user_permissions"}) {
        QVERIFY2(company.contains(key), key);
        QCOMPARE(kindOf(company.at(key)), QStringLiteral("http date"));
    }
    for (const char* site : {"demo-site-0001", "demo-site-0002"}) {
        const json::object stamps = backend.checksum("sguid", site);
        // Each site has stamps of its own. A missing one would leave a till with nothing to
        // compare for that list.
        for (const char* key : {"baskets", "cashups", "stocktakes", "supplier_orders", "tenders", "onhand"})
            QVERIFY2(stamps.contains(key), key);
        int stocked = 0;
        // Counts the stock records of the one site. With two variants among them, 7 means five
        // standard products, out of nine products in all.
        for (const json::object& onhand : backend.records("/onhand"))
            stocked += onhand.at("sguid") == json::value(site) ? 1 : 0;
        // The standard products and the two variants.
        QCOMPARE(stocked, 7);
    }
}

void TestDevBackend::onlyTheVerbsOfThePathAreAnswered()
{
    BackendFixture fixture;
    fixture->seedDemo();
    // Every row of both tables, each with every verb a client could send.
    QList<QPair<QString, QByteArray>> paths;
    for (const ResourceRow& row : resources())
        paths.append({QString::fromLatin1(row.path), QByteArray(row.verbs)});
    // A prefix row answers whatever starts with its path, so some text is added to make a path
    // that can be asked for.
    for (const EndpointRow& row : endpoints())
        paths.append({QString::fromLatin1(row.path) + (row.prefix ? "demo" : ""), QByteArray(row.verbs)});
    QVERIFY(paths.size() > 50);
    int refused = 0;
    int answered = 0;
    for (const auto& [path, verbs] : paths) {
        // The table keeps the verbs as one text with single spaces, such as "GET POST".
        const QList<QByteArray> allowed = verbs.split(' ');
        for (const QByteArray verb : {"GET", "POST", "PATCH", "DELETE", "PUT"}) {
            QNetworkRequest request(QUrl(fixture->baseUrl() + path));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            // A custom request can send any verb with a body. GET is sent without one.
            QNetworkReply* reply = networkAccessManager().sendCustomRequest(
                request, verb, verb == "GET" ? QByteArray() : "guid=g-verbs");
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(reply->isFinished() || finished.wait(5000));
            // Reads as 0 when no HTTP answer came at all, which the check below counts as a
            // failure.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            const QByteArray allow = reply->rawHeader("Allow");
            reply->deleteLater();
            const QString what = QString::fromLatin1(verb) + ' ' + path;
            if (allowed.contains(verb)) {
                // Only the choice of verb is tested: an allowed verb may still be answered with
                // another error, because the form holds nothing but a guid.
                QVERIFY2(status != 405 && status != 0, qPrintable(what));
                ++answered;
                continue;
            }
            QVERIFY2(status == 405, qPrintable(what + ": " + QString::number(status)));
            boost::system::error_code error;
            const json::value parsed = json::parse(std::string_view(body.constData(), size_t(body.size())), error);
            QVERIFY2(!error && parsed.is_object() && parsed.as_object().contains("error"), qPrintable(what));
            // The Allow header lists the same verbs in the same order, joined by a comma and a
            // space: "GET POST" becomes "GET, POST".
            QCOMPARE(allow, QByteArray(verbs).replace(' ', ", "));
            ++refused;
        }
    }
    // Shows that both branches were taken, so the loop did not pass by treating every verb alike.
    QVERIFY(refused > 0 && answered > 0);
    // The verbs the till's exactly-once retry must not lean on.
    for (const auto& [path, verb] : QList<QPair<QString, QByteArray>> {
             {"/cashups", "PATCH"}, {"/stocktake", "PATCH"}, {"/stocktake", "DELETE"}, {"/onhand", "PATCH"}})
        QVERIFY2(!verbAllowed(verbsOf(path), verb), qPrintable(path));
    // A path the backend does not know is not found, whatever the verb.
    auto client = createPerformanceHttpClient();
    QCOMPARE(awaitTask(client->get(QUrl(fixture->baseUrl() + "/no-such-list"))).statusCode, 404);
    // A refused write changes nothing.
    QVERIFY(
        awaitTask(writeThrough(*client, WriteVerb::post, "/stocktake", {{"guid", "take"}, {"status", "0"}})).succeeded);
    const WriteResult patched
        = awaitTask(writeThrough(*client, WriteVerb::patch, "/stocktake", {{"guid", "take"}, {"status", "1"}}));
    QCOMPARE(patched.statusCode, std::optional<int>(405));
    QVERIFY(!patched.succeeded);
    // The status sent as the text 0 is held as an integer, and the refused update to 1 has not
    // touched it. The new record is last, behind those of the demo.
    QCOMPARE(fixture->records("/stocktake").back().at("status"), json::value(0));
    QCOMPARE(fixture->appliedCount("stockTake", "take"), 0);
}

void TestDevBackend::datesAreTheSitesLocalTime()
{
    // The tests run in a zone ahead of UTC: local 00:30 is late on the evening before in UTC.
    const QDateTime halfPastMidnight(QDate(2026, 12, 19), QTime(0, 30));
    BackendFixture fixture;
    // Fixes the time of the backend, so dates can be compared exactly and do not hang on when the
    // test runs.
    fixture->setClock([&] { return halfPastMidnight; });
    auto client = createPerformanceHttpClient();
    QVERIFY(
        awaitTask(writeThrough(*client, WriteVerb::post, "/baskets", {{"guid", "late"}, {"sguid", "s1"}})).succeeded);
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/brands", {{"guid", "br"}, {"cguid", "c1"}})).succeeded);
    // Gives the brand its deletion date at the same clock time; that date is read back below.
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::delete_, "/brands", {{"guid", "br"}})).succeeded);
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/images", {{"guid", "im"}, {"cguid", "c1"}})).succeeded);

    // Read as the till reads them: every date is the local time it was written at.
    HttpUtility reads;
    const auto baskets = awaitTask(reads.getBaskets("s1"));
    QCOMPARE(baskets.size(), size_t(1));
    QCOMPARE(baskets[0]->createdAt, halfPastMidnight);
    QCOMPARE(baskets[0]->updatedAt, halfPastMidnight);
    // Checked on its own because a shift to UTC would move the date back to 18 December.
    QCOMPARE(baskets[0]->createdAt.date(), QDate(2026, 12, 19));
    const auto brands = awaitTask(reads.getBrands("c1"));
    QCOMPARE(brands.size(), size_t(1));
    QCOMPARE(brands[0]->deletedAt, halfPastMidnight);
    // ISO dates carry no zone, so the stored text must show the local figures themselves.
    QCOMPARE(QString::fromUtf8(fixture->records("/images").front().at("created_at").as_string().c_str()),
        QStringLiteral("2026-12-19T00:30:00"));
    // The change stamps the till compares with its own are local too.
    for (const auto& [scope, guid, key] :
        {std::tuple {"sguid", "s1", "baskets"}, std::tuple {"cguid", "c1", "brands"}}) {
        const json::object stamps = fixture->checksum(scope, guid);
        QVERIFY2(stamps.contains(key), key);
        QCOMPARE(parseDate(QString::fromUtf8(stamps.at(key).as_string().c_str())), halfPastMidnight);
    }
    // A form's UTC time is the same moment in local figures.
    const QDateTime utcEvening = halfPastMidnight.toUTC();
    QVERIFY(awaitTask(writeThrough(*client, WriteVerb::post, "/barcodes",
                          {{"guid", "bc"}, {"cguid", "c1"}, {"deleted_at", formValue(utcEvening)}}))
                .succeeded);
    QCOMPARE(parseDate(QString::fromUtf8(fixture->records("/barcodes").front().at("deleted_at").as_string().c_str())),
        halfPastMidnight);
}

void TestDevBackend::changeReadFindsWhatChangedSinceTheTillsText()
{
    BackendFixture fixture;
    // Holds no valid time yet; each round of the loop below sets it before it writes, and the
    // lambda hands out whatever it holds at that moment.
    QDateTime clock;
    fixture->setClock([&] { return clock; });
    auto client = createPerformanceHttpClient();
    const QDate day(2026, 12, 19);
    // Around local midnight, where the local and the UTC day differ.
    const QList<QPair<QString, QTime>> writes {{"before", QTime(23, 50)}, {"at-ten-past", QTime(0, 10)},
        {"at-half-past", QTime(0, 30)}, {"at-one", QTime(1, 0)}};
    for (const auto& [guid, time] : writes) {
        // 23:50 belongs to the evening before, 18 December; the other three times fall on the
        // 19th. The writes are thus in order of time.
        clock = QDateTime(time.hour() == 23 ? day.addDays(-1) : day, time);
        QVERIFY(
            awaitTask(writeThrough(*client, WriteVerb::post, "/baskets", {{"guid", guid}, {"sguid", "s1"}})).succeeded);
    }
    // The till asks with the local figures of the last change it holds.
    HttpUtility reads;
    // The limit itself counts as changed: asking with 00:10 returns the basket written at 00:10.
    // One second after the last write, 01:00:01, returns nothing.
    const QList<QPair<QTime, QStringList>> cases {{QTime(0, 20), {"at-half-past", "at-one"}},
        {QTime(0, 10), {"at-ten-past", "at-half-past", "at-one"}}, {QTime(1, 0, 1), {}}};
    for (const auto& [since, expected] : cases) {
        const auto changed = awaitTask(reads.getCheckSumBaskets("s1", sinceText(QDateTime(day, since))));
        QStringList guids;
        for (const auto& basket : changed)
            guids << basket->guid.value_or(QString());
        QCOMPARE(guids, expected);
    }
    // Starts before midnight, so the basket of 23:50 is included and all four come back, across
    // the change of day.
    const auto sinceTheEveningBefore
        = awaitTask(reads.getCheckSumBaskets("s1", sinceText(QDateTime(day.addDays(-1), QTime(23, 0)))));
    QCOMPARE(sinceTheEveningBefore.size(), size_t(4));
}

QTEST_GUILESS_MAIN(TestDevBackend)
#include "test_dev_backend.moc"
