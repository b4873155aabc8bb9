// What the stand-in applies (sales, supplier documents, transfers, stock takes, cash-ups) is
// counted by guid, and what it applied is still applied after a restart on the same data file.

#include "backend/write_through.h"
#include "support/backend_fixture.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace json = boost::json;

namespace {

// Scans the /onhand records for the first one with this site and product. Levels are stored as
// text such as "10.0", so the match is converted to a double here, and a level held as another
// JSON kind would throw in as_string().
double onhandOf(const DevBackend& backend, const QString& site, const QString& product)
{
    for (const json::object& record : backend.records("/onhand")) {
        if (record.at("sguid").as_string() == site.toStdString()
            && record.at("pguid").as_string() == product.toStdString())
            return QString::fromUtf8(record.at("onhand").as_string().c_str()).toDouble();
    }
    // NaN and not 0, so that a missing record differs from a record whose level is zero: a
    // comparison with any expected number then fails.
    return qQNaN();
}

// Blocks until the write is finished and reduces the result to success or failure. Tests also call
// it for writes that must be refused, so a warning in the log does not by itself mean a failed
// test.
bool post(PerformanceHttpClient& client, const QString& path, FormFields form)
{
    const WriteResult result = awaitTask(writeThrough(client, WriteVerb::post, path, std::move(form)));
    // The status code is optional: -1 in the log means that no status was set, and the transport
    // error at the end of the line is then the part to read.
    if (!result.succeeded)
        qWarning("%s: %d %s %s", qPrintable(path), result.statusCode.value_or(-1), result.body.constData(),
            qPrintable(result.transportError));
    return result.succeeded;
}

// Like post(), but a failure is silent; the caller's QVERIFY is the only trace of it.
bool patch(PerformanceHttpClient& client, const QString& path, FormFields form)
{
    const WriteResult result = awaitTask(writeThrough(client, WriteVerb::patch, path, std::move(form)));
    return result.succeeded;
}

// A supplier document of a type with one line of a product, posted as the till completes one.
void postDocument(PerformanceHttpClient& client, const QString& guid, int type, const QString& product, double qty)
{
    // The line's guid is built from the document's, "o1" giving "o1-1", and a later test patches
    // the line by that name. The quantity goes out with one decimal, 4 as "4.0".
    QVERIFY(post(client, "/supplierorderlines",
        {{"guid", guid + "-1"}, {"order_guid", guid}, {"line_no", "1"}, {"status", "1"}, {"product_guid", product},
            {"qty", QString::number(qty, 'f', 1)}}));
    // The document is always seen from s1: type 4 goes from s1 to s2, type 5 from s2 to s1, and
    // other types send the text "null" for both places. Posting it with status 1 only completes
    // it; its stock moves when /process-order is posted for its guid.
    QVERIFY(post(client, "/supplierorder",
        {{"guid", guid}, {"sguid", "s1"}, {"type", QString::number(type)}, {"status", "1"},
            {"sending_location_guid",
                type == 4       ? "s1"
                    : type == 5 ? "s2"
                                : "null"},
            {"receiving_location_guid",
                type == 4       ? "s2"
                    : type == 5 ? "s1"
                                : "null"}}));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name without that ending. Each test builds its own fixture and client, so no stock
// or count passes from one test to another.
class TestDevBackendApplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachKindIsCountedOnceAndKeptAcrossARestart();
    void aRepeatedProcessRequestMovesNothing();
    void aDraftIsNotProcessed_data();
    void aDraftIsNotProcessed();
    void aRepeatedInsertIsASecondApply_data();
    void aRepeatedInsertIsASecondApply();
    void stockMovesOnceOverRandomDocumentsAndRestarts();
    void whatOnlyTheBackendWritesOutlivesClientWrites_data();
    void whatOnlyTheBackendWritesOutlivesClientWrites();
    void aLevelIsKeptByAWriteWithoutOne();
    void aSaleVoidedBeforeItArrivedWasSold();
    void theStockAProductOpensWithIsKeptAcrossARestart();
};

// A till voids a sale the backend never had (offline, or its reply lost): the basket first
// arrives as a void. It was sold all the same: applied once, its stock out until the void's
// return; a later void of a sale the backend applied applies nothing again.
void TestDevBackendApplies::aSaleVoidedBeforeItArrivedWasSold()
{
    BackendFixture backend;
    backend->addRecord("/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "10.0"}});
    auto client = createPerformanceHttpClient();
    // The line goes before its basket, because the stock is checked right after the basket is
    // posted and the quantity to take is on the line.
    QVERIFY(post(
        *client, "/basketlines", {{"guid", "vl1"}, {"basket_guid", "v1"}, {"product_guid", "p1"}, {"qty", "2.0"}}));
    // Status 4 is the void and 3 a completed sale. The void is the first the backend hears of v1,
    // so it counts as the sale: 10 - 2 = 8.
    QVERIFY(post(*client, "/baskets", {{"guid", "v1"}, {"sguid", "s1"}, {"status", "4"}}));
    QCOMPARE(backend->appliedCount("sale", "v1"), 1);
    QCOMPARE(onhandOf(backend.backend(), "s1", "p1"), 8.0);
    // The same void once more, now for a basket the backend holds: the count stays 1 and the level
    // 8, not 6.
    const WriteResult again
        = awaitTask(writeThrough(*client, WriteVerb::patch, "/baskets", {{"guid", "v1"}, {"status", "4"}}));
    QVERIFY(again.succeeded);
    QCOMPARE(backend->appliedCount("sale", "v1"), 1);
    QCOMPARE(onhandOf(backend.backend(), "s1", "p1"), 8.0);

    // The usual order, sold first and voided afterwards. The sale takes 1 and leaves 7, and the
    // void neither takes another nor puts it back, since the return of the stock is a write of its
    // own.
    QVERIFY(post(*client, "/basketlines",
        {{"guid", "sl1"}, {"basket_guid", "s1-sale"}, {"product_guid", "p1"}, {"qty", "1.0"}}));
    QVERIFY(post(*client, "/baskets", {{"guid", "s1-sale"}, {"sguid", "s1"}, {"status", "3"}}));
    const WriteResult voided
        = awaitTask(writeThrough(*client, WriteVerb::patch, "/baskets", {{"guid", "s1-sale"}, {"status", "4"}}));
    QVERIFY(voided.succeeded);
    QCOMPARE(backend->appliedCount("sale", "s1-sale"), 1);
    QCOMPARE(onhandOf(backend.backend(), "s1", "p1"), 7.0);
}

void TestDevBackendApplies::eachKindIsCountedOnceAndKeptAcrossARestart()
{
    // Declared before the fixture so that it is destroyed after it: the directory with the data
    // file must outlast the backend that uses it.
    QTemporaryDir dir;
    BackendFixture backend(dir.filePath("backend.json"));
    // Every product starts at 10 at both sites, so each level expected below is 10 plus or minus
    // what one kind of write did.
    for (const char* site : {"s1", "s2"}) {
        for (const char* product : {"p1", "p2", "p3"})
            backend->addRecord("/onhand", {{"sguid", site}, {"pguid", product}, {"onhand", "10.0"}});
    }
    auto client = createPerformanceHttpClient();

    QVERIFY(
        post(*client, "/basketlines", {{"guid", "l1"}, {"basket_guid", "b1"}, {"product_guid", "p1"}, {"qty", "2.0"}}));
    QVERIFY(post(*client, "/baskets", {{"guid", "b1"}, {"sguid", "s1"}, {"status", "3"}}));
    // Types 2, 4 and 5 are used because each is counted under a different kind: document,
    // transferOut and transferIn.
    postDocument(*client, "received", 2, "p2", 5);
    QVERIFY(post(*client, "/process-order", {{"guid", "received"}}));
    postDocument(*client, "out", 4, "p3", 3);
    QVERIFY(post(*client, "/process-order", {{"guid", "out"}}));
    postDocument(*client, "in", 5, "p3", 4);
    QVERIFY(post(*client, "/process-order", {{"guid", "in"}}));
    // A stock take sets the level to "actual" and does not add to it: the sale left 8 of p1, and
    // the count makes it 7. It has to come after the sale for 7 to be the final level.
    QVERIFY(post(*client, "/stocktakelines",
        {{"guid", "t1-1"}, {"stocktakeguid", "t1"}, {"pguid", "p1"}, {"counted", "1"}, {"actual", "7.0"}}));
    QVERIFY(post(*client, "/stocktake", {{"guid", "t1"}, {"sguid", "s1"}, {"status", "1"}}));
    QVERIFY(post(*client, "/cashups", {{"guid", "c1"}, {"sguid", "s1"}}));

    // Run before and after the restart with the same figures. The counts are compared as whole
    // hashes, so an extra guid under a kind fails as well as a wrong number. The backend is
    // reached through the fixture on each call, so the second run asks the restarted one.
    const auto expectCounts = [&] {
        QCOMPARE(backend->appliedCounts("sale"), (QHash<QString, int> {{"b1", 1}}));
        QCOMPARE(backend->appliedCounts("document"), (QHash<QString, int> {{"received", 1}}));
        QCOMPARE(backend->appliedCounts("transferOut"), (QHash<QString, int> {{"out", 1}}));
        QCOMPARE(backend->appliedCounts("transferIn"), (QHash<QString, int> {{"in", 1}}));
        QCOMPARE(backend->appliedCounts("stockTake"), (QHash<QString, int> {{"t1", 1}}));
        QCOMPARE(backend->appliedCounts("cashUp"), (QHash<QString, int> {{"c1", 1}}));
        // A guid or a kind that was never applied gives 0 and is not an error.
        QCOMPARE(backend->appliedCount("cashUp", "unknown"), 0);
        QCOMPARE(backend->appliedCount("unknown kind", "c1"), 0);
        QCOMPARE(backend->processRequests("received"), 1);
        QCOMPARE(onhandOf(backend.backend(), "s1", "p1"), 7.0); // sold 2, then counted 7
        QCOMPARE(onhandOf(backend.backend(), "s1", "p2"), 15.0);
        QCOMPARE(onhandOf(backend.backend(), "s1", "p3"), 11.0); // 3 sent out, 4 came in
        // Nothing arrives until s2 receives the incoming transfer the backend made for it.
        QCOMPARE(onhandOf(backend.backend(), "s2", "p3"), 10.0);
    };
    expectCounts();
    // Taken before the restart, so that the comparisons below show both that the list of moves was
    // kept and that the repeated writes add nothing to it.
    const qsizetype moves = backend->stockMoves().size();
    backend.restart();
    expectCounts();
    QCOMPARE(backend->stockMoves().size(), moves);

    // What was applied before the restart is not applied again by the writes that follow it.
    QVERIFY(
        post(*client, "/basketlines", {{"guid", "l1"}, {"basket_guid", "b1"}, {"product_guid", "p1"}, {"qty", "2.0"}}));
    // The repeated line carries another level, 5.0, but its stock take is not posted again, so p1
    // must stay at 7.
    QVERIFY(post(*client, "/stocktakelines",
        {{"guid", "t1-1"}, {"stocktakeguid", "t1"}, {"pguid", "p1"}, {"counted", "1"}, {"actual", "5.0"}}));
    // A repeated request for a processed document still succeeds; it only has no effect on stock.
    for (const char* guid : {"received", "out", "in"})
        QVERIFY(post(*client, "/process-order", {{"guid", guid}}));
    QCOMPARE(backend->stockMoves().size(), moves);
    QCOMPARE(onhandOf(backend.backend(), "s1", "p1"), 7.0);
    QCOMPARE(onhandOf(backend.backend(), "s1", "p2"), 15.0);
    QCOMPARE(backend->appliedCounts("document"), (QHash<QString, int> {{"received", 1}}));
    // 2 and not 1: the count of requests was also kept over the restart and went on from there.
    QCOMPARE(backend->processRequests("received"), 2);
    QCOMPARE(backend->processRequests("out"), 2);
}

void TestDevBackendApplies::aRepeatedProcessRequestMovesNothing()
{
    BackendFixture fixture;
    fixture->addRecord("/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "1.0"}});
    auto client = createPerformanceHttpClient();
    postDocument(*client, "o1", 2, "p1", 4);
    // The first request brings the level from 1 to 1 + 4 = 5. The second must succeed and leave it
    // there, not at 9.
    QVERIFY(post(*client, "/process-order", {{"guid", "o1"}}));
    QVERIFY(post(*client, "/process-order", {{"guid", "o1"}}));
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 5.0);
    QCOMPARE(fixture->stockMovesOfOrder("o1"), 1);
    QCOMPARE(fixture->appliedCount("document", "o1"), 1);
    // The second request arrived and a test can see it.
    QCOMPARE(fixture->processRequests("o1"), 2);
    // Has to stay above the requests for o2 and "nothing", which go to the same path and would
    // raise the number.
    QCOMPARE(fixture->requestsTo("/process-order").size(), 2);
    // An order moves no stock, and is processed all the same.
    postDocument(*client, "o2", 1, "p1", 9);
    // Type 1 is counted under "document" like a receipt, but its 9 pieces stay out of the level,
    // which remains 5 and not 14.
    QVERIFY(post(*client, "/process-order", {{"guid", "o2"}}));
    QCOMPARE(fixture->appliedCount("document", "o2"), 1);
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 5.0);
    // A guid the backend does not hold is refused, and counted as asked.
    QVERIFY(!post(*client, "/process-order", {{"guid", "nothing"}}));
    QCOMPARE(fixture->processRequests("nothing"), 1);
    QCOMPARE(fixture->appliedCount("document", "nothing"), 0);
}

// The expected level follows from the 1.0 on hand and the 4 on the document: 1 + 4 = 5 for stock
// coming in, and 1 - 4 = -3 for a return, as a level may go below zero.
void TestDevBackendApplies::aDraftIsNotProcessed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("after");
    QTest::newRow("stock received") << 2 << 5.0;
    QTest::newRow("return") << 3 << -3.0;
    QTest::newRow("incoming transfer") << 5 << 5.0;
}

// A document still a draft (another till writing it, or one written back to a draft) is refused
// and moves nothing; once completed it is processed, once.
void TestDevBackendApplies::aDraftIsNotProcessed()
{
    QFETCH(int, type);
    QFETCH(double, after);
    BackendFixture fixture;
    fixture->addRecord("/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "1.0"}});
    auto client = createPerformanceHttpClient();
    postDocument(*client, "d1", type, "p1", 4);
    // postDocument() sends status 1, so the draft is made by writing it back to 0. The patch names
    // only the guid and the status; type and line stay as posted, which the processing further
    // down relies on.
    QVERIFY(patch(*client, "/supplierorder", {{"guid", "d1"}, {"status", "0"}}));
    QVERIFY(!post(*client, "/process-order", {{"guid", "d1"}}));
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 1.0);
    QCOMPARE(fixture->stockMovesOfOrder("d1"), 0);
    // A refused request is counted as asked although nothing moved.
    QCOMPARE(fixture->processRequests("d1"), 1);
    QVERIFY(patch(*client, "/supplierorder", {{"guid", "d1"}, {"status", "1"}}));
    QVERIFY(post(*client, "/process-order", {{"guid", "d1"}}));
    QVERIFY(post(*client, "/process-order", {{"guid", "d1"}}));
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), after);
    QCOMPARE(fixture->stockMovesOfOrder("d1"), 1);
    // One refused as a draft, one that moved the stock and one repeat make three requests for a
    // single move.
    QCOMPARE(fixture->processRequests("d1"), 3);
}

// Kind is the name the count is kept under, and path is where the record is posted. The form
// leaves out the guid, which the test adds itself. Stock take and sale carry the status at which
// they are applied, 1 and 3; a cash-up is applied without one.
void TestDevBackendApplies::aRepeatedInsertIsASecondApply_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("form"); // key, value, ...

    QTest::newRow("cash-up") << "cashUp"
                             << "/cashups" << QStringList {"sguid", "s1"};
    QTest::newRow("stock take") << "stockTake"
                                << "/stocktake" << QStringList {"sguid", "s1", "status", "1"};
    QTest::newRow("sale") << "sale"
                          << "/baskets" << QStringList {"sguid", "s1", "status", "3"};
}

void TestDevBackendApplies::aRepeatedInsertIsASecondApply()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QStringList, form);
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    FormFields fields {{"guid", "g1"}};
    // Takes the flat list in pairs: "sguid", "s1", "status", "1" gives two fields, at i = 0 and 2.
    // The bound i + 1 keeps the value's index inside the list.
    for (qsizetype i = 0; i + 1 < form.size(); i += 2)
        fields.add(form[i], form[i + 1]);
    // The fields are passed by value and copied, so the second post below sends exactly the same
    // form.
    QVERIFY(post(*client, path, fields));
    QCOMPARE(fixture->appliedCount(kind, "g1"), 1);
    // A blind second insert is what a test must be able to see.
    QVERIFY(post(*client, path, fields));
    // Posting one of these records again is counted again, unlike a repeated /process-order, which
    // leaves its count at 1. The guid still identifies one record, so the list does not grow.
    QCOMPARE(fixture->appliedCount(kind, "g1"), 2);
    QCOMPARE(fixture->records(path).size(), size_t(1));
}

// Plays 60 random rounds of new documents, repeated requests and restarts, and keeps its own model
// of the stock beside the backend's. At the end both must agree, which they can only do if no
// repeat or restart applied a document again or lost one.
void TestDevBackendApplies::stockMovesOnceOverRandomDocumentsAndRestarts()
{
    QTemporaryDir dir;
    BackendFixture backend(dir.filePath("backend.json"));
    const QStringList products {"p1", "p2", "p3", "p4"};
    for (const char* site : {"s1", "s2"}) {
        for (const QString& product : products)
            backend->addRecord("/onhand", {{"sguid", site}, {"pguid", product.toStdString()}, {"onhand", "100.0"}});
    }
    auto client = createPerformanceHttpClient();
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    QRandomGenerator random(52);
    // What each site should hold: every document applied exactly once.
    QHash<QString, double> expected;
    // Keys are site and product joined, such as "s1p3".
    for (const char* site : {"s1", "s2"}) {
        for (const QString& product : products)
            expected[QString::fromLatin1(site) + product] = 100;
    }
    // Counts all requests for a guid, repeats included, whereas the expected stock changes only
    // when the document is made.
    QHash<QString, int> requested;
    QStringList documents;
    for (int round = 0; round < 60; ++round) {
        // Of the ten values, 0 to 4 make a document, 5 to 7 repeat a request and 8 or 9 restart.
        // While there is no document yet, any value makes one, so the pick from the list below
        // never meets an empty list.
        const int action = random.bounded(10);
        if (action < 5 || documents.isEmpty()) {
            const QString guid = QStringLiteral("d%1").arg(round);
            // bounded(5) gives 0 to 4, hence types 1 to 5. Quantities are whole numbers from 1 to
            // 9, so the sums in doubles stay exact.
            const int type = 1 + random.bounded(5);
            const QString product = products[random.bounded(products.size())];
            const double qty = 1 + random.bounded(9);
            postDocument(*client, guid, type, product, qty);
            QVERIFY(post(*client, "/process-order", {{"guid", guid}}));
            ++requested[guid];
            documents << guid;
            const auto move
                = [&](const char* site, double delta) { expected[QString::fromLatin1(site) + product] += delta; };
            // Type 1 matches no branch because an order moves no stock. Every branch changes s1
            // only, so all products at s2 must still be at 100 in the end.
            if (type == 2)
                move("s1", qty);
            else if (type == 3)
                move("s1", -qty);
            else if (type == 4) {
                // The receiving site's stock moves when it receives its incoming transfer.
                move("s1", -qty);
            } else if (type == 5) {
                // The sending site's stock left with the transfer out.
                move("s1", qty);
            }
        } else if (action < 8) {
            // The expected stock is left alone on purpose: a repeat may only raise the number of
            // requests.
            const QString guid = documents[random.bounded(documents.size())];
            QVERIFY(post(*client, "/process-order", {{"guid", guid}}));
            ++requested[guid];
        } else {
            backend.restart();
        }
    }
    for (const char* site : {"s1", "s2"}) {
        for (const QString& product : products)
            QCOMPARE(onhandOf(backend.backend(), site, product), expected.value(QString::fromLatin1(site) + product));
    }
    QHash<QString, int> applied;
    // Types 1 to 3 are counted as "document", 4 as "transferOut" and 5 as "transferIn". Merging
    // the three shows that no guid was counted under two kinds.
    for (const char* kind : {"document", "transferOut", "transferIn"}) {
        const QHash<QString, int> counts = backend->appliedCounts(kind);
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            QVERIFY2(!applied.contains(it.key()), qPrintable(it.key()));
            applied.insert(it.key(), it.value());
        }
    }
    // Together with the loop below, equal sizes mean that the backend applied the documents made
    // here and no others.
    QCOMPARE(applied.size(), documents.size());
    for (const QString& guid : documents) {
        QCOMPARE(applied.value(guid), 1);
        QCOMPARE(backend->processRequests(guid), requested.value(guid));
    }
}

namespace {

// The records of a list read, as the till reads them.
json::array listRead(BackendFixture& fixture, const QString& pathAndQuery, const char* listKey)
{
    auto client = createPerformanceHttpClient();
    const HttpResponse reply = awaitTask(client->get(QUrl(fixture->baseUrl() + pathAndQuery)));
    // A reply other than 200 gives an empty array, which the caller's check of the size turns into
    // a failure.
    if (reply.statusCode != 200)
        return {};
    // The view is given the body's size and so does not depend on a terminating zero. The array is
    // returned by value and outlives the parsed reply; a missing list key throws.
    return json::parse(std::string_view(reply.body.constData(), size_t(reply.body.size())))
        .as_object()
        .at(listKey)
        .as_array();
}

// Gives a string or an integer as text, so 1 and "1" compare equal. A missing key, a null or any
// other kind gives an empty string.
QString textIn(const json::value& record, const char* key)
{
    const json::value* value = record.as_object().if_contains(key);
    return value && value->is_string() ? QString::fromUtf8(value->get_string().c_str())
        : value && value->is_int64()   ? QString::number(value->get_int64())
                                       : QString();
}

} // namespace

// The text in each row is compared in the test's again() to choose the verb and what is sent for
// the protected key.
void TestDevBackendApplies::whatOnlyTheBackendWritesOutlivesClientWrites_data()
{
    QTest::addColumn<QString>("write"); // how the client writes the record again
    QTest::newRow("update without the keys") << "patch without";
    QTest::newRow("update that empties them") << "patch empty";
    QTest::newRow("update with null") << "patch null";
    QTest::newRow("insert of the known guid without them") << "post without";
    QTest::newRow("update with other values") << "patch other";
}

void TestDevBackendApplies::whatOnlyTheBackendWritesOutlivesClientWrites()
{
    QFETCH(QString, write);
    BackendFixture fixture;
    fixture->addRecord("/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "10.0"}});
    auto client = createPerformanceHttpClient();
    // A received document processed, and a sale completed.
    postDocument(*client, "o1", 2, "p1", 4);
    QVERIFY(post(*client, "/process-order", {{"guid", "o1"}}));
    QVERIFY(
        post(*client, "/basketlines", {{"guid", "l1"}, {"basket_guid", "b1"}, {"product_guid", "p1"}, {"qty", "1.0"}}));
    QVERIFY(post(*client, "/baskets", {{"guid", "b1"}, {"sguid", "s1"}, {"status", "3"}}));
    // Read over HTTP, so that the test sees what a client would. The movement guids in these lines
    // were not sent by any write above; the backend set them.
    const json::array orderLines = listRead(fixture, "/supplierorderlines?order_guid=o1", "supplierorderlines");
    const json::array saleLines = listRead(fixture, "/basketlines?basket_guid=b1", "basketlines");
    QCOMPARE(orderLines.size(), size_t(1));
    QCOMPARE(saleLines.size(), size_t(1));
    const QString orderMovement = textIn(orderLines[0], "movementguid");
    const QString saleMovement = textIn(saleLines[0], "movementguid");
    // Needed for the comparisons at the end: if the keys were missing, two empty texts would be
    // equal and the test would pass without showing anything.
    QVERIFY(!orderMovement.isEmpty() && !saleMovement.isEmpty());
    QCOMPARE(textIn(listRead(fixture, "/supplierorder?sguid=s1", "supplierorders")[0], "status"), QStringLiteral("1"));

    // Writes a known record again, adding the protected key as the row asks: empty, the text
    // "null", or "0". The two "without" rows add nothing. For the document's status, "0" would
    // make it a draft, which is accepted before processing but must not take effect after it.
    const auto again = [&](const QString& path, FormFields form, const char* key) {
        if (write == QLatin1String("patch empty"))
            form.add(key, QString());
        else if (write == QLatin1String("patch null"))
            form.add(key, QStringLiteral("null"));
        else if (write == QLatin1String("patch other"))
            form.add(key, QStringLiteral("0"));
        // Only this row inserts again; the others update.
        const WriteVerb verb = write == QLatin1String("post without") ? WriteVerb::post : WriteVerb::patch;
        QVERIFY(awaitTask(writeThrough(*client, verb, path, std::move(form))).succeeded);
    };
    // Each of the three writes also carries a note, which shows later that the write was taken and
    // only the protected key was held back.
    again("/supplierorderlines", {{"guid", "o1-1"}, {"order_guid", "o1"}, {"qty", "4.0"}, {"note", "checked"}},
        "movementguid");
    again("/basketlines", {{"guid", "l1"}, {"basket_guid", "b1"}, {"qty", "1.0"}, {"note", "gift"}}, "movementguid");
    again("/supplierorder", {{"guid", "o1"}, {"sguid", "s1"}, {"note", "late"}}, "status");

    const json::array ordersAfter = listRead(fixture, "/supplierorder?sguid=s1", "supplierorders");
    const json::array orderLinesAfter = listRead(fixture, "/supplierorderlines?order_guid=o1", "supplierorderlines");
    const json::array saleLinesAfter = listRead(fixture, "/basketlines?basket_guid=b1", "basketlines");
    QCOMPARE(textIn(orderLinesAfter[0], "movementguid"), orderMovement);
    QCOMPARE(textIn(saleLinesAfter[0], "movementguid"), saleMovement);
    QCOMPARE(textIn(ordersAfter[0], "status"), QStringLiteral("1"));
    // The client's own keys of the same writes are taken.
    QCOMPARE(textIn(orderLinesAfter[0], "note"), QStringLiteral("checked"));
    QCOMPARE(textIn(saleLinesAfter[0], "note"), QStringLiteral("gift"));
    QCOMPARE(textIn(ordersAfter[0], "note"), QStringLiteral("late"));
    // Stock moved once for each.
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 13.0);
}

void TestDevBackendApplies::aLevelIsKeptByAWriteWithoutOne()
{
    BackendFixture fixture;
    auto client = createPerformanceHttpClient();
    // No level was added for p1 beforehand, so processing the document has to create the record,
    // starting from nothing and ending at 6.
    postDocument(*client, "o1", 2, "p1", 6);
    QVERIFY(post(*client, "/process-order", {{"guid", "o1"}}));
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 6.0);
    // Both ways of sending no level are tried, the text "null" and an empty value. The other key,
    // "checked", must still be stored, so the write as a whole cannot simply be ignored.
    for (const char* empty : {"null", ""})
        QVERIFY(post(*client, "/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", empty}, {"checked", "1"}}));
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 6.0);
    QCOMPARE(textIn(listRead(fixture, "/onhand?sguid=s1", "onhand")[0], "checked"), QStringLiteral("1"));
    // A level the till sends (a stock return) is taken.
    QVERIFY(post(*client, "/onhand", {{"sguid", "s1"}, {"pguid", "p1"}, {"onhand", "7.0"}}));
    // The level sent replaces the one held: 7, not 6 + 7.
    QCOMPARE(onhandOf(fixture.backend(), "s1", "p1"), 7.0);
}

// A product made at a till with a quantity: the first level posted for it is the stock it opens
// with at that site; later levels (a stock return) are not, nor is a level a document brings.
void TestDevBackendApplies::theStockAProductOpensWithIsKeptAcrossARestart()
{
    QTemporaryDir dir;
    BackendFixture backend(dir.filePath("backend.json"));
    auto client = createPerformanceHttpClient();
    // The first post makes the level and fixes the opening stock at 20. The second sets the level
    // to 24 and must leave the opening stock as it was.
    QVERIFY(post(*client, "/onhand", {{"sguid", "s1"}, {"pguid", "p9"}, {"onhand", "20.0"}, {"checked", "0"}}));
    QVERIFY(post(*client, "/onhand", {{"sguid", "s1"}, {"pguid", "p9"}, {"onhand", "24.0"}, {"checked", "0"}}));
    // p8 gets its first level from a document and not from a post to /onhand, so its 6 pieces do
    // not count as opening stock.
    postDocument(*client, "r1", 2, "p8", 6);
    QVERIFY(post(*client, "/process-order", {{"guid", "r1"}}));
    // Run on both sides of the restart. A product without opening stock at a site gives 0, which
    // covers both p9 at s2 and p8 at s1.
    const auto expect = [&] {
        QCOMPARE(backend->openingStock("s1", "p9"), 20.0);
        QCOMPARE(backend->openingStock("s2", "p9"), 0.0);
        QCOMPARE(backend->openingStock("s1", "p8"), 0.0);
        QCOMPARE(onhandOf(backend.backend(), "s1", "p9"), 24.0);
    };
    expect();
    backend.restart();
    expect();
}

// The guiless main provides a QCoreApplication and so needs no display. The moc include is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevBackendApplies)
#include "test_dev_backend_applies.moc"
