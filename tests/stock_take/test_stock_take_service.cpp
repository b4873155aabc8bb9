// The stock-take service: which products a take counts, the metrics, counting, and a completion
// that overwrites stock on hand once and reaches the stand-in exactly once, also when the backend
// cannot be reached at first.

#include "stock_take_fixture.h"

#include "backend/write_journal.h"
#include "blocs/basket_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/onhand_bloc.h"
#include "models/barcode.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/check_sum.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "sync/retrieval_utility.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// An empty string is passed on as a value that is set but empty, so a row can tell an empty filter
// from one that is not given at all.
std::optional<QString> textOrUnset(const QString& text)
{
    if (text == QLatin1String("-"))
        return std::nullopt;
    return text;
}

// Every negative number becomes unset, while 0 stays a real value. The rows need that difference:
// isPhysical 0 keeps a product out of both kinds of take, isPhysical -1 only out of the full one.
std::optional<qint64> numberOrUnset(int number)
{
    if (number < 0)
        return std::nullopt;
    return number;
}

// Counts the matches instead of stopping at the first, so a line that was sent twice shows up as 2
// and fails a comparison with 1.
int requestsWith(const QList<DevBackend::RecordedRequest>& requests, const QString& key, const QString& value)
{
    int n = 0;
    for (const auto& r : requests)
        n += formOf(r.form, key) == value ? 1 : 0;
    return n;
}

} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot of the same name. The class has no members, and the tests that need a store or a
// backend build their own StockTakeFixture, so a new test can be added without regard to what the
// others leave behind.
class TestStockTakeService : public QObject
{
    Q_OBJECT

private slots:
    void selectionRules_data();
    void selectionRules();
    void partialTakeThroughTheService();
    void metrics_data();
    void metrics();
    void metricsAreKeptIncrementally();
    void creationReadsTheSitesOneOnhandRecord();
    void secondTakeIsRefused();
    void completedTakeIsNeverRewritten();
    void completionIsDurableAndSentOnce();
    void completionRerunKeepsItsFigures();
    void interruptedCompletionIsFinishedWithItsSnapshot();
    void offlineCompletionWaitsForTheUploadPass_data();
    void offlineCompletionWaitsForTheUploadPass();
    void onhandDownloadKeepsUnsentCounts();
    void randomTakesKeepStockInvariants();
    void downloadedLineIsPatched_data();
    void downloadedLineIsPatched();
    void pendingReturnIsNotCountedTwice_data();
    void pendingReturnIsNotCountedTwice();
    void markerOfAFinishedCompletionChangesNothing();
    void randomReturnsAndCountsEndAtOneFigure();
    void owedReturnReadBeforeTheCountLandsKeepsTheCount_data();
    void owedReturnReadBeforeTheCountLandsKeepsTheCount();
    void lineSearchFindsWhatAPlainScanFinds_data();
    void lineSearchFindsWhatAPlainScanFinds();
};

// One product against the rules of a full take and of a partial take with the given filters. "-"
// stands for unset; a variant's parent carries the parent brand and category ("none": no parent).
void TestStockTakeService::selectionRules_data()
{
    // The values of a row are streamed by position, so the order of the columns here is the order
    // of every row below: type, isPhysical, live, own brand and category, the parent's two, the
    // two filters, then the two results. QFETCH finds them again by name and type.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("isPhysical");
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("parentBrand");
    QTest::addColumn<QString>("parentCategory");
    QTest::addColumn<QString>("filterBrand");
    QTest::addColumn<QString>("filterCategory");
    QTest::addColumn<bool>("inFull");
    QTest::addColumn<bool>("inPartial");

    QTest::newRow("standard, matching brand") << 1 << 1 << "1"
                                              << "b1"
                                              << "c1"
                                              << "-"
                                              << "-"
                                              << "b1"
                                              << "-" << true << true;
    QTest::newRow("standard, other brand") << 1 << 1 << "1"
                                           << "b2"
                                           << "c1"
                                           << "-"
                                           << "-"
                                           << "b1"
                                           << "-" << true << false;
    QTest::newRow("both filters must match") << 1 << 1 << "1"
                                             << "b1"
                                             << "c2"
                                             << "-"
                                             << "-"
                                             << "b1"
                                             << "c1" << true << false;
    QTest::newRow("both filters match") << 1 << 1 << "1"
                                        << "b1"
                                        << "c1"
                                        << "-"
                                        << "-"
                                        << "b1"
                                        << "c1" << true << true;
    // An unset brand is not a wildcard: with the filter b1 the product stays out of the partial
    // take, yet the full take still counts it.
    QTest::newRow("unset brand never equals a filter") << 1 << 1 << "1"
                                                       << "-"
                                                       << "c1"
                                                       << "-"
                                                       << "-"
                                                       << "b1"
                                                       << "-" << true << false;
    // The brand filter is set but empty here. Brand b9 passes because an empty filter counts as no
    // filter, and c9 then decides alone.
    QTest::newRow("empty filter does not restrict") << 1 << 1 << "1"
                                                    << "b9"
                                                    << "c9"
                                                    << "-"
                                                    << "-"
                                                    << ""
                                                    << "c9" << true << true;
    QTest::newRow("composite") << 2 << 1 << "1"
                               << "b1"
                               << "c1"
                               << "-"
                               << "-"
                               << "b1"
                               << "-" << false << false;
    // Type 3 is the parent that only groups variants. It is not counted in either kind of take;
    // its variants, type 4, are counted in its place.
    QTest::newRow("product with variants") << 3 << 1 << "1"
                                           << "b1"
                                           << "c1"
                                           << "-"
                                           << "-"
                                           << "b1"
                                           << "-" << false << false;
    QTest::newRow("inactive") << 1 << 1 << "0"
                              << "b1"
                              << "c1"
                              << "-"
                              << "-"
                              << "b1"
                              << "-" << false << false;
    QTest::newRow("not physical") << 1 << 0 << "1"
                                  << "b1"
                                  << "c1"
                                  << "-"
                                  << "-"
                                  << "b1"
                                  << "-" << false << false;
    // The two takes treat an unset isPhysical differently: the full take wants it set, the partial
    // take leaves out a product only when it is explicitly 0, as the row before shows.
    QTest::newRow("physical unset: partial only") << 1 << -1 << "1"
                                                  << "b1"
                                                  << "c1"
                                                  << "-"
                                                  << "-"
                                                  << "b1"
                                                  << "-" << false << true;
    QTest::newRow("type unset counts") << -1 << 1 << "1"
                                       << "b1"
                                       << "c1"
                                       << "-"
                                       << "-"
                                       << "b1"
                                       << "-" << true << true;
    QTest::newRow("variant, parent and own match") << 4 << 1 << "1"
                                                   << "b1"
                                                   << "c1"
                                                   << "b1"
                                                   << "c1"
                                                   << "b1"
                                                   << "c1" << true << true;
    // For a variant the filter has to match both the product and its parent. Its own brand b1
    // passes, the parent's b2 does not, so the partial take leaves it out. The full take does not
    // look at the parent.
    QTest::newRow("variant, parent's brand differs") << 4 << 1 << "1"
                                                     << "b1"
                                                     << "c1"
                                                     << "b2"
                                                     << "c1"
                                                     << "b1"
                                                     << "-" << true << false;
    QTest::newRow("variant, own category differs") << 4 << 1 << "1"
                                                   << "b1"
                                                   << "c2"
                                                   << "b1"
                                                   << "c1"
                                                   << "-"
                                                   << "c1" << true << false;
    // The brands b7 and b8 differ from each other, which does not matter as long as no brand
    // filter is given. Only the attribute that is filtered on is compared.
    QTest::newRow("variant, category filter ignores brand") << 4 << 1 << "1"
                                                            << "b7"
                                                            << "c1"
                                                            << "b8"
                                                            << "c1"
                                                            << "-"
                                                            << "c1" << true << true;
    // With no parent to compare, a variant cannot meet a partial take's filter, even though its
    // own brand matches. The full take counts it all the same.
    QTest::newRow("variant without parent") << 4 << 1 << "1"
                                            << "b1"
                                            << "c1"
                                            << "none"
                                            << "none"
                                            << "b1"
                                            << "-" << true << false;
}

void TestStockTakeService::selectionRules()
{
    QFETCH(int, type);
    QFETCH(int, isPhysical);
    QFETCH(QString, live);
    QFETCH(QString, brand);
    QFETCH(QString, category);
    QFETCH(QString, parentBrand);
    QFETCH(QString, parentCategory);
    QFETCH(QString, filterBrand);
    QFETCH(QString, filterCategory);
    QFETCH(bool, inFull);
    QFETCH(bool, inPartial);

    // Every row's product names a parent, also the standard ones. With "-" in the parent columns
    // that parent exists but has no brand or category, so the standard rows that pass also prove
    // that the parent is consulted for variants only.
    const Product product(ProductFields {.guid = "p",
        .live = live,
        .categoryGuid = textOrUnset(category),
        .brandGuid = textOrUnset(brand),
        .parent = QStringLiteral("parent"),
        .type = numberOrUnset(type),
        .isPhysical = numberOrUnset(isPhysical)});
    // "none" gives a null parent, which is not the same as "-": that one gives a parent whose
    // brand and category are unset.
    const auto parent = parentBrand == QLatin1String("none")
        ? nullptr
        : std::make_shared<Product>(ProductFields {.guid = "parent",
            .categoryGuid = textOrUnset(parentCategory),
            .brandGuid = textOrUnset(parentBrand),
            .type = 3});
    // Takes the place of the catalogue lookup that the partial rule is handed. It answers null for
    // an unknown guid, the case in which a variant's parent is not in the catalogue.
    const auto parentOf = [&](const QString& guid) { return guid == QLatin1String("parent") ? parent : nullptr; };
    QCOMPARE(countsInFullStockTake(product), inFull);
    QCOMPARE(
        countsInPartialStockTake(product, textOrUnset(filterBrand), textOrUnset(filterCategory), parentOf), inPartial);
}

// The same rules once more, this time through the store. Of five products two are left: shirt is
// only the parent of a variant, orphan names a parent that does not exist, and mug is in another
// category.
void TestStockTakeService::partialTakeThroughTheService()
{
    StockTakeFixture f;
    f.product("shirt", {.categoryGuid = "clothes", .brandGuid = "acme", .type = 3});
    f.product("shirt-m", {.categoryGuid = "clothes", .brandGuid = "acme", .parent = "shirt", .type = 4});
    f.product("orphan", {.categoryGuid = "clothes", .brandGuid = "acme", .parent = "gone", .type = 4});
    f.product("socks", {.categoryGuid = "clothes", .brandGuid = "other"});
    f.product("mug", {.categoryGuid = "kitchen", .brandGuid = "acme"});
    f.onhand("shirt-m", 4);
    // Only the category filter is given, so acme's shirt-m and the other brand's socks can both be
    // in the take.
    QVERIFY(awaitTask(f.takes().createPartialStockTake(std::nullopt, QStringLiteral("clothes"))));
    const auto take = f.takes().takeInProgress();
    QVERIFY(take);
    // Type 1 is how a partial take is stored, together with the filters it was made with; the
    // filter that was not given stays unset.
    QCOMPARE(take->type, 1);
    QCOMPARE(take->categoryGuid, QStringLiteral("clothes"));
    QVERIFY(!take->brandGuid);
    QStringList products;
    // An expected figure that is missing would print as -1. The "socks=0" below therefore proves
    // that a product without a stock record gets a real 0 written to its line.
    for (const auto& line : f.takes().linesOf(*take))
        products << line->productGuid.value_or(QString()) + QLatin1Char('=')
                + QString::number(line->expected.value_or(-1));
    QCOMPARE(products, (QStringList {"shirt-m=4", "socks=0"}));
}

void TestStockTakeService::metrics_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("counted");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("actual");
    QTest::addColumn<double>("countedPercentage");
    QTest::addColumn<double>("accuracy");
    QTest::addColumn<double>("variance");

    // With no lines there is nothing to divide by. The counted share is then defined as 0 and the
    // accuracy as 100, since nothing deviates.
    QTest::newRow("no lines") << 0 << 0 << 0.0 << 0.0 << 0.0 << 100.0 << 0.0;
    // Accuracy is 100 % less the size of the deviation relative to the expected total: 12 against
    // 10 is off by 2, 2 / 10 is 20 %, which leaves 80 %. The next row is off by the same amount
    // downwards and gets the same accuracy, only the variance keeps its sign.
    QTest::newRow("over by two") << 4 << 4 << 10.0 << 12.0 << 100.0 << 80.0 << 2.0;
    QTest::newRow("under by two") << 4 << 4 << 10.0 << 8.0 << 100.0 << 80.0 << -2.0;
    QTest::newRow("half counted") << 4 << 2 << 10.0 << 5.0 << 50.0 << 50.0 << -5.0;
    QTest::newRow("expected zero, nothing counted") << 3 << 3 << 0.0 << 0.0 << 100.0 << 100.0 << 0.0;
    // With an expected total of 0 the relative deviation cannot be computed. Accuracy is then 100
    // when nothing was found, as in the row before, and 0 as soon as anything was.
    QTest::newRow("expected zero, some counted") << 3 << 1 << 0.0 << 2.0 << (100.0 / 3.0) << 0.0 << 2.0;
    // The deviation is 49 times the expected total, so the plain formula would give -4800 %. The
    // result is cut off at 0.
    QTest::newRow("far over is 0 %, not negative") << 2 << 2 << 1.0 << 50.0 << 100.0 << 0.0 << 49.0;
    // Stock on hand can be below zero. The variance is 2 - (-4) = 6, and dividing that by -4 would
    // turn the accuracy into 250 %, so a negative expected total has to end at 0 as well.
    QTest::newRow("negative expected stays bounded") << 1 << 1 << -4.0 << 2.0 << 100.0 << 0.0 << 6.0;
}

void TestStockTakeService::metrics()
{
    QFETCH(int, lines);
    QFETCH(int, counted);
    QFETCH(double, expected);
    QFETCH(double, actual);
    QFETCH(double, countedPercentage);
    QFETCH(double, accuracy);
    QFETCH(double, variance);
    // QCOMPARE compares doubles with a small relative tolerance. That lets 100 / 3 pass despite
    // rounding, but it leaves no room around 0: a row that wants 0 has to get exactly 0.
    const StockTakeMetrics m = stockTakeMetricsOf(lines, counted, expected, actual);
    QCOMPARE(m.totalLines, double(lines));
    QCOMPARE(m.countedPercentage, countedPercentage);
    QCOMPARE(m.accuracyPercentage, accuracy);
    QCOMPARE(m.variance, variance);
    QVERIFY(m.countedPercentage >= 0 && m.countedPercentage <= 100);
    QVERIFY(m.accuracyPercentage >= 0 && m.accuracyPercentage <= 100);
}

// Four products at 2.5 each give an expected total of 10. The counts then move the running figures
// step by step, and the last figures sent out must equal what a full sum over the lines would
// give.
void TestStockTakeService::metricsAreKeptIncrementally()
{
    StockTakeFixture f;
    for (int i = 0; i < 4; ++i) {
        f.product(QStringLiteral("p%1").arg(i));
        f.onhand(QStringLiteral("p%1").arg(i), 2.5);
    }
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto lines = f.takes().linesOf(*take);
    QSignalSpy stream(&f.takes(), &StockTakeBloc::stockTakeMetricsStream);
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 3));
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 0)); // a recount replaces, 0 counts
    awaitTask(f.takes().updateStockTakeLine(take, lines[1], 2.25));
    // The figures may arrive through the event loop, so the test keeps it running until all three
    // updates have been announced. Reading the last entry earlier could pick up the figures of an
    // older count.
    QTRY_VERIFY(stream.count() >= 3);
    const auto last = stream.last().first().value<StockTakeMetrics>();
    QCOMPARE(last.totalLines, 4.0);
    QCOMPARE(last.countedPercentage, 50.0);
    QCOMPARE(last.expectedTotal, 10.0);
    QCOMPARE(last.actualTotal, 2.25);
    // The variance is taken against the expected total of all four lines, counted or not: 2.25 -
    // 10 = -7.75. Until the take is completed, an uncounted line therefore looks like missing
    // stock.
    QCOMPARE(last.variance, -7.75);
    // The take in progress holds what the metrics say.
    QCOMPARE(take->actual, 2.25);
    QCOMPARE(take->difference, -7.75);
    QVERIFY(lines[0]->counted);
    QCOMPARE(lines[0]->actual, 0.0);
    // A count of 0 is a count: the line is marked as counted and differs from its expected 2.5 by
    // the whole amount.
    QCOMPARE(lines[0]->difference, -2.5);
    // A line changed by someone else (a download) is seen at the next figures.
    lines[2]->counted = true;
    lines[2]->actual = 1;
    // Saved directly on the line and not through updateStockTakeLine, so the service is not told
    // by a call. The next updateMetrics still has to include it: 0 + 2.25 + 1 = 3.25.
    lines[2]->save();
    QCOMPARE(f.takes().updateMetrics(take).actualTotal, 3.25);
}

void TestStockTakeService::creationReadsTheSitesOneOnhandRecord()
{
    // The other site's record is stored first on purpose. A lookup that went by product alone and
    // took the first hit would expect 9, and one that summed the records would expect 14.
    StockTakeFixture f;
    f.product("p1");
    f.onhand("p1", 9, QStringLiteral("s-2")); // another site's record kept unsent
    f.onhand("p1", 5);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    QCOMPARE(take->sguid, kSite);
    // Status 0 is a take in progress; completion turns it into 1.
    QCOMPARE(take->status, 0);
    QCOMPARE(take->deviceId, QStringLiteral("0000"));
    const auto line = f.takes().linesOf(*take).front();
    QCOMPARE(line->expected, 5.0);
    awaitTask(f.takes().updateStockTakeLine(take, line, 7));
    awaitTask(f.takes().finaliseStockTake(take));
    // The count of 7 replaces the level of this site alone. The other site's 9 has to survive the
    // completion, as the next line checks.
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 7.0);
    QCOMPARE(f.storedOnhand("p1", "s-2")->onhandQty, 9.0);
    QCOMPARE(take->expected, 5.0);
    QCOMPARE(take->difference, 2.0);
}

// There can be one take in progress at a time. The refusal has to come before anything is stored,
// so the boxes still hold the one take and the one line of the first.
void TestStockTakeService::secondTakeIsRefused()
{
    StockTakeFixture f;
    f.product("p1");
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    QVERIFY(!awaitTask(f.takes().createPartialStockTake(QStringLiteral("b"), std::nullopt)));
    QCOMPARE(f.box("stockTakeBox")->length(), 1);
    QCOMPARE(f.box("stockTakeLineBox")->length(), 1);
}

// Follows a take past its completion: its totals shrink to what was counted, and from then on
// neither reading its figures nor counting again may alter it or the stock.
void TestStockTakeService::completedTakeIsNeverRewritten()
{
    StockTakeFixture f;
    f.product("p1");
    f.product("p2");
    f.onhand("p1", 3);
    f.onhand("p2", 4);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto lines = f.takes().linesOf(*take);
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 1));
    awaitTask(f.takes().finaliseStockTake(take));
    QCOMPARE(take->status, 1);
    // The total was 3 + 4 = 7 while the take was open. Only p1 was counted, so the completed take
    // states 3 expected, 1 found and a difference of -2.
    QCOMPARE(take->expected, 3.0);
    QCOMPARE(take->actual, 1.0);
    QCOMPARE(take->difference, -2.0);
    // Only the counted line is left; the detail's figures come from it without a write.
    QCOMPARE(f.takes().linesOf(*take).size(), std::size_t(1));
    // The spy starts after the completion, so it sees only writes caused by showing the take. For
    // an open take updateMetrics stores the totals on the take; for a completed one it must only
    // compute them.
    QSignalSpy writes(f.box("stockTakeBox"), &Box::keysWritten);
    const StockTakeMetrics shown = f.takes().updateMetrics(take);
    QCOMPARE(shown.actualTotal, 1.0);
    QCOMPARE(writes.count(), 0);
    // Counting a completed take changes nothing.
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 50));
    QCOMPARE(lines[0]->actual, 1.0);
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 1.0);
}

// The whole way with the backend in reach: p1 goes from 10 to 12, p2 from 6 to 0, and p3 is in the
// take but not counted. Till, requests and backend are then each checked against those figures.
void TestStockTakeService::completionIsDurableAndSentOnce()
{
    StockTakeFixture f;
    for (const char* p : {"p1", "p2", "p3"})
        f.product(QString::fromLatin1(p));
    f.onhand("p1", 10);
    f.onhand("p2", 6);
    f.onhand("p3", 1);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto lines = f.takes().linesOf(*take);
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 12));
    awaitTask(f.takes().updateStockTakeLine(take, lines[1], 0));

    // Completion has two parts with separate results. completedLocally tells that stock and take
    // are settled on this till, sent that the backend has everything; the second may fail without
    // undoing the first.
    const StockTakeCompletion done = awaitTask(f.takes().completeStockTake(take));
    QVERIFY(done.completedLocally);
    QVERIFY(done.sent);
    QCOMPARE(take->status, 1);
    // p3 does not enter the totals: 10 + 6 = 16 expected, 12 + 0 = 12 found, difference -4. Its
    // stock of 1 stays as it was, because not counted does not mean none there.
    QCOMPARE(take->expected, 16.0);
    QCOMPARE(take->actual, 12.0);
    QCOMPARE(take->difference, -4.0);
    QVERIFY(take->isUploaded);
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 12.0);
    QCOMPARE(f.storedOnhand("p2")->onhandQty, 0.0);
    QCOMPARE(f.storedOnhand("p3")->onhandQty, 1.0);
    // The marker exists only while the local part is under way. One left behind here would make
    // the next start treat this take as interrupted.
    QVERIFY(!QFile::exists(QDir(f.app().store().folder()).filePath(StockTakeBloc::completionMarkerFile())));

    const auto posts = f.backend()->requestsTo("/stocktake");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0].request.method, QByteArray("POST"));
    QCOMPARE(formOf(posts[0].form, "status"), QStringLiteral("1"));
    // Amounts go up as text with a decimal, also when they are whole, so these comparisons are on
    // the exact text and not on the number.
    QCOMPARE(formOf(posts[0].form, "expected"), QStringLiteral("16.0"));
    QCOMPARE(formOf(posts[0].form, "difference"), QStringLiteral("-4.0"));
    QCOMPARE(formOf(posts[0].form, "device_id"), QStringLiteral("0000"));
    const auto sentLines = f.backend()->requestsTo("/stocktakelines");
    // Two lines, not three: p3's uncounted line is not sent. The two checks by guid then make sure
    // that it is not one line sent twice.
    QCOMPARE(sentLines.size(), 2);
    QCOMPARE(requestsWith(sentLines, "guid", *lines[0]->guid), 1);
    QCOMPARE(requestsWith(sentLines, "guid", *lines[1]->guid), 1);
    QCOMPARE(formOf(sentLines[1].form, "counted"), QStringLiteral("1"));
    QCOMPARE(formOf(sentLines[1].form, "sguid"), kSite);
    // The stand-in applied the counts: the next on-hand download agrees with the till.
    QCOMPARE(f.backendOnhand("p1"), QStringLiteral("12.0"));
    QCOMPARE(f.backendOnhand("p2"), QStringLiteral("0.0"));
    QCOMPARE(f.backendOnhand("p3"), QStringLiteral("1.0"));

    // Nothing is left for the upload pass.
    f.backend()->clearRequests();
    f.uploadPass();
    QCOMPARE(f.backend()->requestsTo("/stocktake").size(), 0);
    QCOMPARE(f.backend()->requestsTo("/stocktakelines").size(), 0);
}

void TestStockTakeService::completionRerunKeepsItsFigures()
{
    StockTakeFixture f;
    f.product("p1");
    f.onhand("p1", 10);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 4));
    awaitTask(f.takes().finaliseStockTake(take));
    // The second run finds the stock on hand already at 4. If it took its expected figure from
    // there, the take would end with 4 expected and no difference, and the recorded loss of 6
    // would be gone.
    awaitTask(f.takes().finaliseStockTake(take));
    QCOMPARE(take->expected, 10.0);
    QCOMPARE(take->difference, -6.0);
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 4.0);
}

// The process died after the snapshot was taken and part of the stock on hand was overwritten:
// the next start finishes the completion with the snapshot, not with the overwritten figures.
void TestStockTakeService::interruptedCompletionIsFinishedWithItsSnapshot()
{
    StockTakeFixture f;
    f.product("p1");
    f.product("p2");
    f.product("p3");
    f.onhand("p1", 10);
    f.onhand("p2", 6);
    // p3 has no stock record and is never counted. It is in the take so that the recovery also has
    // an uncounted line to drop.
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto lines = f.takes().linesOf(*take);
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 8));
    awaitTask(f.takes().updateStockTakeLine(take, lines[1], 7));
    // The state a kill leaves: the marker with the expected total, one on-hand record overwritten.
    QFile marker(QDir(f.app().store().folder()).filePath(StockTakeBloc::completionMarkerFile()));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    // The marker is a JSON object that maps the guid of the take to its expected total, here 10 +
    // 6 = 16. It has to be written before the first stock record is overwritten, because
    // afterwards the old total can no longer be read from the stock.
    marker.write(QStringLiteral("{\"%1\":16}").arg(*take->guid).toUtf8());
    marker.close();
    // p1 already stands at its count and p2 still at 6. A total read afresh from the stock would
    // be 8 + 6 = 14 and turn the difference of -1 into +1.
    f.storedOnhand("p1")->onhandQty = 8;
    f.storedOnhand("p1")->save();

    // A new process: a new service over the same store.
    StockTakeBloc restarted;
    // Nothing here asks for the completion to be finished. By the time the new service answers its
    // first question it must have read the marker and done the rest on its own.
    QVERIFY(!restarted.takeInProgress());
    const auto stored = restarted.takeByGuid(take->guid);
    QCOMPARE(stored->status, 1);
    QCOMPARE(stored->expected, 16.0);
    QCOMPARE(stored->actual, 15.0);
    QCOMPARE(stored->difference, -1.0);
    // The two counted lines are left, so the recovery also performs the step that removes
    // uncounted ones.
    QCOMPARE(restarted.linesOf(*stored).size(), std::size_t(2));
    QCOMPARE(f.storedOnhand("p2")->onhandQty, 7.0);
    QVERIFY(!marker.exists());
    // Recovery finishes the local part only. The take stays marked as unsent, which is what lets a
    // later upload pass find it.
    QVERIFY(restarted.isUnsentCompleteTake(*stored));
}

void TestStockTakeService::offlineCompletionWaitsForTheUploadPass_data()
{
    // The fault column picks the branch that sets up the backend, the failure column what the till
    // has to report. Two words look alike: "refused" in the first column is a refused connection
    // and reads as offline, whereas StockTakeFailure::refused means the backend itself said no.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<StockTakeFailure>("failure");
    QTest::newRow("connection refused") << "refused" << StockTakeFailure::offline;
    QTest::newRow("take refused with 500") << "status" << StockTakeFailure::refused;
    // An answer that is not the backend's own (a proxy's page): the take may have been stored.
    QTest::newRow("take answered by a proxy") << "proxy" << StockTakeFailure::offline;
    // The backend has stored the take, but the till cannot know. It has to treat the take as
    // unsent and send it again later, which must not create a second one.
    QTest::newRow("reply to the take lost") << "lost" << StockTakeFailure::offline;
    QTest::newRow("lines refused") << "lines" << StockTakeFailure::refused;
}

void TestStockTakeService::offlineCompletionWaitsForTheUploadPass()
{
    QFETCH(QString, fault);
    QFETCH(StockTakeFailure, failure);
    StockTakeFixture f;
    f.product("p1");
    f.product("p2");
    f.onhand("p1", 3);
    f.onhand("p2", 3);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto lines = f.takes().linesOf(*take);
    awaitTask(f.takes().updateStockTakeLine(take, lines[0], 5));
    awaitTask(f.takes().updateStockTakeLine(take, lines[1], 1));
    if (fault == QLatin1String("refused"))
        f.backend()->setRefusingConnections(true);
    else if (fault == QLatin1String("status"))
        f.backend()->setFault("/stocktake", DevBackend::statusFault(500));
    else if (fault == QLatin1String("proxy"))
        f.backend()->setFault("/stocktake", DevBackend::statusFault(502, "<html>Bad Gateway</html>"));
    else if (fault == QLatin1String("lost"))
        f.backend()->setFault("/stocktake", DevBackend::fault(DevBackend::FaultKind::loseReply));
    else
        f.backend()->setFault("/stocktakelines", DevBackend::statusFault(500));

    const StockTakeCompletion done = awaitTask(f.takes().completeStockTake(take));
    QVERIFY(done.completedLocally);
    QVERIFY(!done.sent);
    QCOMPARE(done.failure, failure);
    QCOMPARE(take->status, 1);
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 5.0);
    // When only the lines were refused, the take has already gone up and must not be reported as
    // unsent. In all other rows the failure hit the take, and its lines wait along with it.
    const bool takeUnsent = fault != QLatin1String("lines");
    QCOMPARE(f.takes().isUnsentCompleteTake(*take), takeUnsent);
    QVERIFY(f.takes().isUnsentLineOfCompleteTake(*lines[0]));

    // Both have to be undone, since a refused connection is a separate switch and not one of the
    // faults.
    f.backend()->clearFaults();
    f.backend()->setRefusingConnections(false);
    // A write in doubt is held back a while before it is tried again.
    for (int pass = 0; pass < 6 && (!take->isUploaded || !lines[0]->isUploaded || !lines[1]->isUploaded); ++pass) {
        if (pass)
            QTest::qWait(450);
        f.uploadPass();
    }
    QVERIFY(take->isUploaded);
    QVERIFY(lines[0]->isUploaded);
    QVERIFY(lines[1]->isUploaded);
    // The backend holds the take and each line once.
    QCOMPARE(int(f.backend()->records("/stocktake").size()), 1);
    QCOMPARE(int(f.backend()->records("/stocktakelines").size()), 2);
    QCOMPARE(f.backendOnhand("p1"), QStringLiteral("5.0"));
    QCOMPARE(f.backendOnhand("p2"), QStringLiteral("1.0"));
}

void TestStockTakeService::onhandDownloadKeepsUnsentCounts()
{
    StockTakeFixture f;
    f.product("p1");
    f.product("p2");
    f.onhand("p1", 3);
    f.onhand("p2", 3);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 9));
    f.backend()->setRefusingConnections(true);
    // The local part goes through while the sending fails. That leaves p1 at 9 as a count that
    // only this till knows.
    QVERIFY(!awaitTask(f.takes().completeStockTake(take)).sent);
    f.backend()->setRefusingConnections(false);
    // The backend's figures move on meanwhile.
    f.backend()->addRecord("/onhand", boost::json::object {{"sguid", "s-1"}, {"pguid", "p1"}, {"onhand", "2.0"}});
    f.backend()->addRecord("/onhand", boost::json::object {{"sguid", "s-1"}, {"pguid", "p2"}, {"onhand", "8.0"}});
    // The stamp lies a minute ahead of the clock, so the backend's on-hand data is dated later
    // than anything this test has written on the till.
    f.backend()->setChecksumStamp("sguid", kSite, "onhand", QDateTime::currentDateTimeUtc().addSecs(60));
    f.box("checkSumBox")->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c-1", .sguid = kSite}));
    RetrievalUtility retrieval;
    DetachedScreenContext context;
    awaitTask(retrieval.fetchData(QStringLiteral("onhand"), context));
    // Both products are needed for the proof. p2 was not counted and takes the backend's 8, which
    // shows that the download did run; p1 keeps its unsent 9 instead of the backend's 2.
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 9.0);
    QCOMPARE(f.storedOnhand("p2")->onhandQty, 8.0);
}

// Many takes over random catalogues, counts and faults: stock on hand always ends at the counts
// of the counted products, everything else is untouched, and the figures add up.
void TestStockTakeService::randomTakesKeepStockInvariants()
{
    for (quint32 seed = 1; seed <= 25; ++seed) {
        // The seed alone decides the run, so a failure can be repeated by running that seed.
        // Adding or removing a draw shifts every later one and gives all seeds a different course.
        QRandomGenerator random(seed);
        StockTakeFixture f;
        const int products = 5 + int(random.bounded(20));
        QHash<QString, double> before;
        for (int i = 0; i < products; ++i) {
            const QString guid = QStringLiteral("p%1").arg(i);
            // About one product in five is not physical and so never gets a line. Its stock must
            // come through the completion unchanged.
            f.product(guid, {.isPhysical = random.bounded(5) == 0 ? 0 : 1});
            // About a quarter of the products get no stock record at all. The others start between
            // -5 and 34.99, so levels below zero are covered too.
            if (random.bounded(4) != 0) {
                const double qty = double(random.bounded(4000)) / 100.0 - 5;
                f.onhand(guid, qty);
                before.insert(guid, qty);
            }
        }
        QVERIFY(awaitTask(f.takes().createFullStockTake()));
        const auto take = f.takes().takeInProgress();
        QHash<QString, double> counts;
        for (const auto& line : f.takes().linesOf(*take)) {
            QCOMPARE(line->expected.value_or(-1), before.value(*line->productGuid, 0));
            // A line is counted not at all, once or twice. The insert below overwrites the first
            // count with the second, which is just what the service is expected to do.
            const int times = int(random.bounded(3));
            for (int t = 0; t < times; ++t) {
                const double count = double(random.bounded(300)) / 10.0;
                awaitTask(f.takes().updateStockTakeLine(take, line, count));
                counts.insert(*line->productGuid, count);
            }
        }
        // About half of the runs complete without a connection. The local results are checked in
        // the same way for both, as they must not depend on the backend.
        if (random.bounded(2))
            f.backend()->setRefusingConnections(true);
        awaitTask(f.takes().completeStockTake(take));
        f.backend()->setRefusingConnections(false);

        double expected = 0;
        double actual = 0;
        for (int i = 0; i < products; ++i) {
            const QString guid = QStringLiteral("p%1").arg(i);
            const auto record = f.storedOnhand(guid);
            // A counted product the till held no figure of gets the count as its level.
            QCOMPARE(bool(record), before.contains(guid) || counts.contains(guid));
            if (!record)
                continue;
            const double wanted = counts.contains(guid) ? counts.value(guid) : before.value(guid);
            QCOMPARE(record->onhandQty.value_or(-999), wanted);
        }
        // Only counted products enter the totals. A product with a count but no earlier record
        // adds 0 to the expected side.
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            expected += before.value(it.key(), 0);
            actual += it.value();
        }
        QCOMPARE(take->status, 1);
        // The hash hands out its entries in another order than the service adds its lines, and
        // sums of doubles depend on the order in their last digits. A fixed tolerance also works
        // around 0, where the relative one of QCOMPARE would not.
        QVERIFY(qAbs(take->expected.value_or(0) - expected) < 1e-9);
        QVERIFY(qAbs(take->actual.value_or(0) - actual) < 1e-9);
        QVERIFY(qAbs(take->difference.value_or(0) - (actual - expected)) < 1e-9);
        QCOMPARE(int(f.takes().linesOf(*take).size()), int(counts.size()));
        // The stock records of the counted products are included, not only the take and its lines:
        // each of the three carries its own upload flag.
        const auto sent = [&] {
            bool all = take->isUploaded;
            for (const auto& line : f.takes().linesOf(*take))
                all = all && line->isUploaded;
            for (auto it = counts.begin(); it != counts.end(); ++it) {
                const auto record = f.storedOnhand(it.key());
                all = all && record && record->isUploaded;
            }
            return all;
        };
        // A write whose answer came after its timeout (a busy machine) is held back one request
        // timeout before the next pass sends it again.
        for (int pass = 0; pass < 8 && (pass == 0 || !sent()); ++pass) {
            if (pass)
                QTest::qWait(450);
            f.uploadPass();
        }
        // One record for each counted product, however many passes it took. A line sent again
        // after a doubtful answer must not be stored twice.
        QCOMPARE(int(f.backend()->records("/stocktakelines").size()), int(counts.size()));
        for (auto it = counts.begin(); it != counts.end(); ++it)
            QCOMPARE(f.backendOnhand(it.key()).toDouble(), it.value());
    }
}

void TestStockTakeService::downloadedLineIsPatched_data()
{
    QTest::addColumn<bool>("heldAsSent");
    QTest::newRow("dated by the backend") << false;
    // The download stores the backend's lines as sent: a count typed on one is the till's again.
    QTest::newRow("stored as sent by the download") << true;
}

void TestStockTakeService::downloadedLineIsPatched()
{
    QFETCH(bool, heldAsSent);
    StockTakeFixture f;
    f.product("p1");
    f.onhand("p1", 2);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    const auto line = f.takes().linesOf(*take).front();
    // The date marks the line as one the backend already knows, which decides between creating and
    // changing it there. In the first row the date is the only sign of it.
    line->updatedAt = QDateTime::currentDateTime();
    // In the second row the line also claims to be sent. The count typed below has to withdraw
    // that claim, or the completion would skip the line and the backend would never get the count.
    line->isUploaded = heldAsSent;
    line->isSynced = heldAsSent;
    line->save();
    // The backend needs a line with the same guid, otherwise there would be nothing for the PATCH
    // to change.
    f.backend()->addRecord("/stocktakelines",
        boost::json::object {
            {"guid", line->guid->toStdString()}, {"stocktakeguid", take->guid->toStdString()}, {"pguid", "p1"}});
    awaitTask(f.takes().updateStockTakeLine(take, line, 1));
    QVERIFY(awaitTask(f.takes().completeStockTake(take)).sent);
    const auto sent = f.backend()->requestsTo("/stocktakelines");
    // One request in all: a POST as well as the PATCH would be a second copy of the line.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].request.method, QByteArray("PATCH"));
    QCOMPARE(formOf(sent[0].form, "actual"), QStringLiteral("1.0"));
    QVERIFY(line->isUploaded);
}

void TestStockTakeService::pendingReturnIsNotCountedTwice_data()
{
    QTest::addColumn<bool>("backendKnowsIt");
    QTest::addColumn<double>("returned");
    QTest::addColumn<double>("count");
    // The backend holds 4 and the void brought back 1. The count of 6 already includes that item,
    // so adding the movement again would end at 7.
    QTest::newRow("the backend holds a level") << true << 1.0 << 6.0;
    QTest::newRow("the backend holds nothing") << false << 2.0 << 6.0;
    // A count of 0 must work as a level like any other. If it were taken for no figure, the 3
    // returned items would come back as stock.
    QTest::newRow("counted as none") << true << 3.0 << 0.0;
}

// A void's return that has not reached the backend is kept as its movement alone; a take that
// counts the product makes the count the level, and the upload pass never adds the movement to
// the backend's figure again.
void TestStockTakeService::pendingReturnIsNotCountedTwice()
{
    QFETCH(bool, backendKnowsIt);
    QFETCH(double, returned);
    QFETCH(double, count);
    StockTakeFixture f;
    f.product("p1");
    if (backendKnowsIt)
        f.backend()->addRecord(
            "/onhand", boost::json::object {{"sguid", kSite.toStdString()}, {"pguid", "p1"}, {"onhand", "4.0"}});
    // Put straight into the till's box, so that the backend hears nothing of it, and without any
    // sign of having been there.
    auto movement = std::make_shared<Onhand>(OnhandFields {.sguid = kSite, .productGuid = "p1", .onhandQty = returned});
    f.box("onhandBox")->add(movement);
    // Checks the starting point: if the record did not pass for a bare movement, the rest of the
    // test would hold without proving anything.
    QVERIFY(OnhandBloc::holdsMovementOnly(*movement));
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), count));
    const StockTakeCompletion done = awaitTask(f.takes().completeStockTake(take));
    QVERIFY(done.completedLocally);
    // Completion has to change the kind of the record and not only its number. Left as a movement,
    // the 6 would later be added to the backend's 4 instead of replacing it.
    QVERIFY(!OnhandBloc::holdsMovementOnly(*f.storedOnhand("p1")));
    // Two passes, because a movement that is wrongly kept as owed would be added once more each
    // time. The second pass must change nothing.
    f.uploadPass();
    f.uploadPass();
    QCOMPARE(f.storedOnhand("p1")->onhandQty, count);
    QCOMPARE(f.backendOnhand("p1").toDouble(), count);
    QCOMPARE(f.backend()->appliedCount("stockTake", *take->guid), 1);
}

// A crash after the local part finished but before its marker went leaves the marker behind: the
// next start drops it, and neither lays the old counts over later stock nor sends the take again.
void TestStockTakeService::markerOfAFinishedCompletionChangesNothing()
{
    StockTakeFixture f;
    f.product("p1");
    f.onhand("p1", 10);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 4));
    QVERIFY(awaitTask(f.takes().completeStockTake(take)).completedLocally);
    f.uploadPass();
    QVERIFY(take->isUploaded);
    // Sold since: the stock on hand moved on.
    f.storedOnhand("p1")->onhandQty = 3;
    f.storedOnhand("p1")->save();
    QFile marker(QDir(f.app().store().folder()).filePath(StockTakeBloc::completionMarkerFile()));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    // The same form the completion writes, with the old expected total of 10. The marker alone
    // looks just like that of an interrupted completion; the stored status of the take has to tell
    // them apart.
    marker.write(QStringLiteral("{\"%1\":10}").arg(*take->guid).toUtf8());
    marker.close();
    f.backend()->clearRequests();

    StockTakeBloc restarted;
    QVERIFY(!restarted.takeInProgress());
    const auto stored = restarted.takeByGuid(take->guid);
    QCOMPARE(stored->status, 1);
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 3.0);
    // The dropped marker is reported and not passed over in silence, with one entry for the one
    // take.
    QCOMPARE(restarted.recoveryReport().size(), 1);
    QVERIFY(restarted.recoveryReport().front().contains(QStringLiteral("nothing was changed")));
    QVERIFY(!marker.exists());
    // The recovery must not reset the upload flag, or the next pass would send a take the backend
    // has already applied.
    QVERIFY(stored->isUploaded);
    QVERIFY(!restarted.isUnsentCompleteTake(*stored));
    // Completing it again is a no-op too.
    awaitTask(restarted.finaliseStockTake(stored));
    QCOMPARE(f.storedOnhand("p1")->onhandQty, 3.0);
    f.uploadPass();
    QVERIFY(f.backend()->requestsTo("/stocktake").isEmpty());
    // Still the one application from before the restart. The requests were cleared since, so the
    // empty list above covers only what came after it.
    QCOMPARE(f.backend()->appliedCount("stockTake", *take->guid), 1);
}

// Stock returned by voids (some products known here, some only at the backend, some nowhere),
// then a take counting some of them, then the upload passes: every product ends with one figure,
// the same here and at the backend: the count where counted, else the level plus what came back.
void TestStockTakeService::randomReturnsAndCountsEndAtOneFigure()
{
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator random(seed);
        StockTakeFixture f;
        const int products = 3 + int(random.bounded(10));
        QHash<QString, double> level; // the backend's, before anything here
        QHash<QString, double> returned;
        QHash<QString, double> counts;
        std::vector<std::shared_ptr<BasketLine>> lines;
        for (int i = 0; i < products; ++i) {
            const QString guid = QStringLiteral("p%1").arg(i);
            f.product(guid);
            // Three cases of equal chance: 0 is a product known here and at the backend, 1 one
            // that only the backend knows, and 2 one without a stock figure anywhere.
            const quint32 known = random.bounded(3);
            const double qty = double(random.bounded(50));
            if (known == 0) {
                f.onhand(guid, qty); // here and at the backend
                level.insert(guid, qty);
            } else if (known == 1) {
                f.backend()->addRecord("/onhand",
                    boost::json::object {{"sguid", kSite.toStdString()}, {"pguid", guid.toStdString()},
                        {"onhand", QString::number(qty, 'f', 1).toStdString()}});
                level.insert(guid, qty);
            }
            if (random.bounded(2)) {
                const double back = double(1 + random.bounded(4));
                // Kept apart from the level, because for a product unknown here the till can store
                // only what came back and not the resulting stock.
                returned[guid] += back;
                lines.push_back(std::make_shared<BasketLine>(BasketLineFields {.guid = newGuid(),
                    .basketGuid = QStringLiteral("b-%1").arg(seed),
                    .productGuid = guid,
                    .qty = back}));
            }
        }
        // The backend is out of reach while the items come back: the returns wait here.
        f.backend()->setRefusingConnections(true);
        awaitTask(service<BasketBloc>().returnStock(lines));
        f.backend()->setRefusingConnections(false);
        QVERIFY(awaitTask(f.takes().createFullStockTake()));
        const auto take = f.takes().takeInProgress();
        for (const auto& line : f.takes().linesOf(*take)) {
            if (random.bounded(2)) {
                const double count = double(random.bounded(30));
                awaitTask(f.takes().updateStockTakeLine(take, line, count));
                counts.insert(*line->productGuid, count);
            }
        }
        // With nothing counted the take is left open. The returns alone then have to go up, and
        // every product ends at its level plus its return.
        if (!counts.isEmpty())
            QVERIFY(awaitTask(f.takes().completeStockTake(take)).completedLocally);
        f.uploadPass();
        f.uploadPass();
        for (int i = 0; i < products; ++i) {
            const QString guid = QStringLiteral("p%1").arg(i);
            const auto here = f.storedOnhand(guid);
            const QString there = f.backendOnhand(guid);
            const bool anything = counts.contains(guid) || level.contains(guid) || returned.contains(guid);
            // Being in a take without being counted must not give a product a stock record.
            if (!anything) {
                QVERIFY(!here);
                continue;
            }
            // A level of 20 with 3 returned gives 23. If the product was counted at 12, the result
            // is 12 and not 15, since the return came before the count and is part of it.
            double wanted = level.value(guid) + returned.value(guid);
            if (counts.contains(guid))
                wanted = counts.value(guid);
            if (!here) {
                // Known only at the backend and neither returned nor counted here: untouched.
                QCOMPARE(there.toDouble(), level.value(guid));
                continue;
            }
            // All seeds run inside one test function, so the message has to name the seed, the
            // product and its figures; a bare comparison would not tell which case failed.
            const QString where
                = QStringLiteral("seed %1, %2 (level %3, returned %4, counted %5)")
                      .arg(seed)
                      .arg(guid)
                      .arg(level.contains(guid) ? QString::number(level.value(guid)) : QStringLiteral("none"))
                      .arg(returned.value(guid))
                      .arg(counts.contains(guid) ? QString::number(counts.value(guid)) : QStringLiteral("no"));
            QVERIFY2(here->isUploaded, qPrintable(where));
            // Compared exactly. All quantities are whole and small, at most 49 + 4 = 53, and
            // doubles hold such sums without rounding.
            QVERIFY2(here->onhandQty == wanted,
                qPrintable(QStringLiteral("%1: here %2, wanted %3").arg(where).arg(*here->onhandQty).arg(wanted)));
            QVERIFY2(there.toDouble() == wanted,
                qPrintable(QStringLiteral("%1: backend %2, wanted %3").arg(where, there).arg(wanted)));
        }
        if (!counts.isEmpty())
            QCOMPARE(f.backend()->appliedCount("stockTake", *take->guid), 1);
    }
}

// A void's items back owed to the backend and a stock take counted while it was out of reach go
// up in one upload pass. The owed post reads the backend's level and its answer is slow on the
// way back: the take and its lines, sent meanwhile, would have the backend move the level by the
// count's difference between the read and the post, and the post would then overwrite the count.
// Each row slows a different read: the one the owed post makes, or none.
void TestStockTakeService::owedReturnReadBeforeTheCountLandsKeepsTheCount_data()
{
    QTest::addColumn<int>("lateMs");
    // In both rows the result must be the same. The delay only widens the time between reading the
    // level and posting the new one, in which the count could slip in.
    QTest::newRow("read answered late") << 200;
    QTest::newRow("read answered at once") << 0;
}

void TestStockTakeService::owedReturnReadBeforeTheCountLandsKeepsTheCount()
{
    QFETCH(int, lateMs);
    StockTakeFixture f;
    f.product(QStringLiteral("p0"));
    f.product(QStringLiteral("p1"));
    f.onhand(QStringLiteral("p0"), 37);
    f.onhand(QStringLiteral("p1"), 5);
    const std::vector<std::shared_ptr<BasketLine>> lines {
        std::make_shared<BasketLine>(BasketLineFields {
            .guid = newGuid(), .basketGuid = QStringLiteral("b-void"), .productGuid = "p0", .qty = 2}),
        std::make_shared<BasketLine>(BasketLineFields {
            .guid = newGuid(), .basketGuid = QStringLiteral("b-void"), .productGuid = "p1", .qty = 1}),
    };
    f.backend()->setRefusingConnections(true);
    awaitTask(service<BasketBloc>().returnStock(lines));
    // The return is already part of the till's figure, 37 + 2 = 39, while the backend still stands
    // at 37. An owed post that worked from that old read would put 39 over the count of 11.
    QCOMPARE(*f.storedOnhand(QStringLiteral("p0"))->onhandQty, 39.0);
    QVERIFY(awaitTask(f.takes().createFullStockTake()));
    const auto take = f.takes().takeInProgress();
    QVERIFY(take);
    for (const auto& line : f.takes().linesOf(*take)) {
        // p1 is left uncounted on purpose. It shows that holding back or dropping the owed return
        // of a counted product does not touch the return of one that was not counted.
        if (line->productGuid == QLatin1String("p0"))
            awaitTask(f.takes().updateStockTakeLine(take, line, 11));
    }
    const StockTakeCompletion completion = awaitTask(f.takes().completeStockTake(take));
    QVERIFY(completion.completedLocally);
    QVERIFY(!completion.sent);
    f.backend()->setRefusingConnections(false);

    if (lateMs > 0) {
        DevBackend::Fault late = DevBackend::fault(DevBackend::FaultKind::lateReply);
        late.delayMs = lateMs;
        // Every read of the levels in the pass: each product's owed post reads for itself.
        late.method = "GET";
        f.backend()->setFault(QStringLiteral("/onhand"), late);
    }
    f.uploadPass();
    // Answers still on their way belong to the first pass. They have to be delivered before the
    // faults are cleared and the second pass starts, otherwise the two would overlap.
    QTRY_COMPARE_WITH_TIMEOUT(f.backend()->pendingLateAnswers(), 0, 5000);
    f.backend()->clearFaults();
    f.uploadPass();

    const auto p0 = f.storedOnhand(QStringLiteral("p0"));
    const auto p1 = f.storedOnhand(QStringLiteral("p1"));
    QCOMPARE(*p0->onhandQty, 11.0);
    QCOMPARE(f.backendOnhand(QStringLiteral("p0")).toDouble(), 11.0);
    QVERIFY(p0->isUploaded);
    // The product returned and not counted takes its return once.
    QCOMPARE(*p1->onhandQty, 6.0);
    QCOMPARE(f.backendOnhand(QStringLiteral("p1")).toDouble(), 6.0);
    QVERIFY(p1->isUploaded);
    QCOMPARE(f.backend()->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    // The requests have not been cleared in this test, so both passes are included. Each
    // comparison adds 0 or 1, and p0's figure must have been posted exactly once.
    int posted = 0;
    for (const auto& request : f.backend()->requestsTo(QStringLiteral("/onhand")))
        posted
            += request.request.method == "POST" && formOf(request.form, QStringLiteral("pguid")) == QLatin1String("p0");
    QCOMPARE(posted, 1);
}

void TestStockTakeService::lineSearchFindsWhatAPlainScanFinds_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("products");
    // The first three seeds give tiny takes of 2, 4 and 6 products, the others go from 188 to 484,
    // large enough for a preparation in many steps.
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("seed %u", seed) << seed << int(seed <= 3 ? seed * 2 : 40 + seed * 37);
}

// The counting screen's search, prepared at once and a share at a time, against a scan of every
// line written here: the same lines in the same order (by lower-case name, ties in take order),
// asked before the preparation is done and after.
void TestStockTakeService::lineSearchFindsWhatAPlainScanFinds()
{
    QFETCH(quint32, seed);
    QFETCH(int, products);
    QRandomGenerator random(seed);
    StockTakeFixture f;
    // "Bean" and "bean" are equal in lower case, so many names tie and the order of the take has
    // to decide. The accented words, the ß and the Ω check that case is folded beyond ASCII, but
    // that letters are not replaced by similar ones.
    const QStringList words {QStringLiteral("Bean"), QStringLiteral("bean"), QStringLiteral("Éclair"),
        QStringLiteral("éclair"), QStringLiteral("Straße"), QStringLiteral("TEA"), QStringLiteral("tea bag"),
        QStringLiteral("Zoë"), QStringLiteral("a"), QStringLiteral("500g"), QStringLiteral("Ω")};
    const auto pick = [&] { return words[qsizetype(random.bounded(quint32(words.size())))]; };
    QHash<QString, QString> categoryNames;
    QHash<QString, QString> brandNames;
    QHash<QString, QString> tagNames;
    for (int i = 0; i < 4; ++i) {
        const QString category = QStringLiteral("cat-%1").arg(i);
        categoryNames.insert(category, pick() + QStringLiteral(" Cat"));
        f.box("categoryBox")
            ->add(std::make_shared<VCategory>(VCategoryFields {.guid = category, .name = categoryNames[category]}));
        const QString brand = QStringLiteral("brand-%1").arg(i);
        brandNames.insert(brand, pick() + QStringLiteral(" Co"));
        f.box("brandBox")->add(std::make_shared<Brand>(BrandFields {.guid = brand, .name = brandNames[brand]}));
        const QString tag = QStringLiteral("tag-%1").arg(i);
        tagNames.insert(tag, QStringLiteral("Tag ") + pick());
        f.box("productTagBox")->add(std::make_shared<ProductTag>(BrandFields {.guid = tag, .name = tagNames[tag]}));
    }
    // What the plain scan knows of a product. Texts are searched for any part, barcodes only as a
    // whole, which is why they are kept in a list of their own.
    struct Reference
    {
        QString name;
        QString texts;
        QStringList barcodes;
        bool searchable = true;
    };
    QHash<QString, Reference> reference;
    std::vector<std::shared_ptr<StockTakeLine>> lines;
    QStringList codes;
    for (int i = 0; i < products; ++i) {
        const QString guid = QStringLiteral("p-%1").arg(i);
        ProductFields fields;
        fields.name = pick() + QLatin1Char(' ') + pick();
        fields.sku = QStringLiteral("SKU-%1").arg(random.bounded(50));
        // Drawn from five while only cat-0 to cat-3 exist, and the same for brands. About a fifth
        // of the products thus name a category or a brand without a record, and its text counts as
        // empty.
        const QString category = QStringLiteral("cat-%1").arg(random.bounded(5));
        const QString brand = QStringLiteral("brand-%1").arg(random.bounded(5));
        fields.categoryGuid = category;
        fields.brandGuid = brand;
        Reference ref;
        // About one product in ten is inactive and one in ten deleted. Their lines stay in the
        // take, but no search may show them.
        switch (random.bounded(10)) {
        case 0:
            fields.live = QStringLiteral("0");
            ref.searchable = false;
            break;
        case 1:
            fields.deletedAt = QDateTime::currentDateTime();
            ref.searchable = false;
            break;
        default:
            break;
        }
        f.product(guid, fields);
        ref.name = fields.name->toLower();
        // The separator keeps fields apart: the end of a name and the start of an SKU do not form
        // a match together. The order of name, SKU, category, brand and tags matters too, because
        // a query that contains the separator can match over a border.
        ref.texts = ref.name + QLatin1Char('\x1f') + fields.sku->toLower() + QLatin1Char('\x1f')
            + categoryNames.value(category).toLower() + QLatin1Char('\x1f') + brandNames.value(brand).toLower();
        for (quint32 t = random.bounded(3); t > 0; --t) {
            const QString tag = QStringLiteral("tag-%1").arg(random.bounded(4));
            f.box("productTagJoinBox")->add(std::make_shared<ProductTagJoin>(guid, tag));
            ref.texts += QLatin1Char('\x1f') + tagNames.value(tag).toLower();
        }
        for (quint32 b = random.bounded(3); b > 0; --b) {
            // The letters at the front are of mixed case, so a barcode is found only if both sides
            // are brought to lower case.
            const QString code = QStringLiteral("Ab%1").arg(random.bounded(100000));
            f.box("barcodeBox")->add(std::make_shared<Barcode>(BarcodeFields {.productGuid = guid, .barcode = code}));
            ref.barcodes.append(code.toLower());
            codes.append(code);
        }
        reference.insert(guid, ref);
        // Some products are in the take twice, some lines name a product the till does not have.
        const int copies = random.bounded(8) == 0 ? 2 : 1;
        for (int c = 0; c < copies; ++c)
            lines.push_back(std::make_shared<StockTakeLine>(
                StockTakeLineFields {.guid = QStringLiteral("l-%1-%2").arg(i).arg(c), .productGuid = guid}));
        if (random.bounded(20) == 0)
            lines.push_back(std::make_shared<StockTakeLine>(
                StockTakeLineFields {.guid = QStringLiteral("l-%1-x").arg(i), .productGuid = QStringLiteral("none")}));
    }
    const auto expected = [&](const QString& text) {
        const QString search = text.toLower();
        std::vector<std::pair<QString, std::shared_ptr<StockTakeLine>>> found;
        for (const auto& line : lines) {
            // A line whose product the till does not have is never found, not even by the empty
            // query.
            const auto it = reference.constFind(line->productGuid.value_or(QString()));
            if (it == reference.cend() || !it->searchable)
                continue;
            // An empty query finds every searchable line. For barcodes contains is the list's own
            // and wants a whole entry, so "ab1" does not find the code "Ab123", although the same
            // fragment would be enough in a name.
            if (search.isEmpty() || it->texts.contains(search) || it->barcodes.contains(search))
                found.emplace_back(it->name, line);
        }
        // The sort has to be stable, as lines with equal names must stay in the order of the take.
        // It compares the lower-case names character by character and not by the rules of a
        // language, so "éclair" comes after "zoë".
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList guids;
        for (const auto& [name, line] : found)
            guids.append(*line->guid);
        return guids;
    };
    const auto guidsOf = [](const std::vector<std::shared_ptr<StockTakeLine>>& found) {
        QStringList guids;
        for (const auto& line : found)
            guids.append(*line->guid);
        return guids;
    };
    // "ss", "strasse" and "n e" find nothing here, as no text has these letters; a search that
    // turned ß into ss or é into e would give itself away. "sku-1" also finds SKU-10 to SKU-19,
    // and the query with the separator matches where a brand is followed by a tag.
    QStringList queries {QString(), QStringLiteral("BEAN"), QStringLiteral("é"), QStringLiteral("ss"),
        QStringLiteral("strasse"), QStringLiteral("n e"), QStringLiteral("sku-1"), QStringLiteral("tag zoë"),
        QStringLiteral("co\x1ftag"), QStringLiteral("nothing at all"), QStringLiteral("cat")};
    for (int i = 0; i < 12 && !codes.isEmpty(); ++i)
        queries.append(random.bounded(2) ? codes[qsizetype(random.bounded(quint32(codes.size())))].toUpper()
                                         : codes[qsizetype(random.bounded(quint32(codes.size())))]);
    // Pieces of one to six characters cut from real texts, so most queries have something to find.
    // They may span a separator or come from a product that is not searchable, in which case that
    // product still has to stay out.
    for (int i = 0; i < 12; ++i) {
        const Reference& any = reference.value(QStringLiteral("p-%1").arg(random.bounded(quint32(products))));
        const int from = int(random.bounded(quint32(any.texts.size())));
        queries.append(any.texts.mid(from, 1 + int(random.bounded(6))).toUpper());
    }

    // The same lines are prepared in three ways: all at once, in steps to the end, and in steps
    // interrupted by a question. All three have to answer alike.
    const StockTakeLineSearch atOnce(lines);
    auto inSteps = StockTakeLineSearch::inSteps(lines);
    auto askedEarly = StockTakeLineSearch::inSteps(lines);
    // A few steps, so that it is asked in the middle of its preparation.
    for (int i = 0; i < 3; ++i)
        askedEarly->prepareSome(qsizetype(1 + random.bounded(7)));
    const QString firstQuery = queries[qsizetype(random.bounded(quint32(queries.size())))];
    // A question in the middle of the preparation must not be answered from the part that is
    // ready. find completes the rest first, which is why the search counts as ready right after
    // it.
    QCOMPARE(guidsOf(askedEarly->find(firstQuery)), expected(firstQuery));
    QVERIFY(askedEarly->isReady());
    int steps = 0;
    // prepareSome returns true once nothing is left, so steps counts the calls after which work
    // remained.
    while (!inSteps->prepareSome(qsizetype(1 + random.bounded(9))))
        ++steps;
    // The takes of 2 to 6 products may be done within a few calls, so only the large ones are held
    // to this. It would fail if a step ignored its share and prepared everything in one go.
    if (products > 20)
        QVERIFY2(steps > 5, "a large take is prepared over many steps");
    for (const QString& query : queries) {
        const QStringList want = expected(query);
        QCOMPARE(guidsOf(atOnce.find(query)), want);
        QCOMPARE(guidsOf(inSteps->find(query)), want);
        QCOMPARE(guidsOf(askedEarly->find(query)), want);
    }
}

// Provides main with an application object and its event loop, which the awaited tasks and the
// signal spies need. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestStockTakeService)
#include "test_stock_take_service.moc"
