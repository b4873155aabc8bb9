/*
 * Checks the way from a scanned code to a basket line. A code is first resolved to a product and
 * perhaps a scale price, that price is turned into a quantity, and the selection handler then adds
 * the product to the basket, with promotions, variants, composite components and the right to sell
 * deciding what ends up there. Each test builds its own fixture, and those that select a product
 * put a fake screen on top of it, which stands in for the user's choices and downloads. The
 * promotion lookup is installed globally rather than per fixture, so it has to be reset between
 * tests.
 */
#include "models/barcode.h"
#include "models/promotion.h"
#include "sale_fixture.h"

#include <QTimer>
#include <QtTest>
#include <qcoro/qcorotimer.h>

namespace {

// The empty deleter leaves the screen on the test's stack to its own scope. The screen must
// therefore outlive every task it is passed to, which is why the tests await those tasks before
// they return.
std::shared_ptr<ProductSelectionScreen> unowned(FakeSelectionScreen& screen)
{
    return std::shared_ptr<ProductSelectionScreen>(&screen, [](auto*) {});
}

// A lookup that answers after the event loop has turned, like the backend would.
PromotionLookup slowLookup(std::optional<double> answer, int* calls)
{
    // The call is counted before the wait, so a lookup still in flight already shows in the count.
    // The answer is read from the closure after the wait, so the closure must live until the
    // coroutine ends. The timer has to be started before it is awaited, as awaiting an inactive
    // timer does not suspend.
    return [answer, calls](QString, QString, QString) -> QCoro::Task<std::optional<double>> {
        ++*calls;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20);
        co_await timer;
        co_return answer;
    };
}

} // namespace

class TestProductSelection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row too. A lookup left installed would hold a pointer to
    // the call counter of a test that has already returned.
    void cleanup() { setPromotionLookup({}); }

    void scanLookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("product"); // empty: not found
        QTest::addColumn<double>("price"); // -1: none

        // The label reads as 2, then SKU 123456, then price 01234 for 12.34, then a last digit.
        // The same text is also stored as a barcode of "coded", so finding "scale" proves that the
        // label is tried first.
        QTest::newRow("scale label beats a barcode") << "2123456012349"
                                                     << "scale" << 12.34;
        // SKU 123456 does exist, so only the length keeps this code from being read as a label. No
        // barcode has this text either, so nothing is found.
        QTest::newRow("eleven characters are no label") << "21234560123"
                                                        << "" << -1.0;
        QTest::newRow("label SKU unknown: barcode") << "299999901234"
                                                    << "coded" << -1.0;
        // The SKU part matches "scale", but 0x234 stands where the price digits belong. The whole
        // label is then dropped, not just its price, and the barcode decides.
        QTest::newRow("label price not a number: barcode") << "21234560x2340"
                                                           << "coded2" << -1.0;
        QTest::newRow("barcode") << "6001"
                                 << "coded" << -1.0;
        // The deleted barcode points to "coded". Finding "sku6002" instead shows that a deleted
        // record is passed over and the search goes on to the SKU.
        QTest::newRow("deleted barcode: SKU step") << "6002"
                                                   << "sku6002" << -1.0;
        QTest::newRow("barcode of an inactive product") << "6003"
                                                        << "" << -1.0;
        QTest::newRow("sku") << "PLAIN"
                             << "plain" << -1.0;
        QTest::newRow("sku of a deleted product") << "GONE"
                                                  << "" << -1.0;
        QTest::newRow("nothing") << "nope"
                                 << "" << -1.0;
    }

    void scanLookup()
    {
        QFETCH(QString, code);
        QFETCH(QString, product);
        QFETCH(double, price);
        SaleFixture f;
        auto scale = f.product("scale", 45.0);
        scale->sku = "123456";
        scale->save();
        f.product("coded", 10.0);
        f.product("coded2", 10.0);
        f.product("plain", 10.0);
        auto sku6002 = f.product("sku6002", 10.0);
        sku6002->sku = "6002";
        sku6002->save();
        auto inactive = f.product("inactive", 10.0);
        inactive->live = "0";
        inactive->save();
        auto gone = f.product("gone", 10.0);
        gone->deletedAt = QDateTime::currentDateTime();
        gone->save();
        const auto barcode = [&](const QString& text, const QString& productGuid, bool deleted = false) {
            auto record = std::make_shared<Barcode>(
                BarcodeFields {.guid = "b-" + text, .productGuid = productGuid, .barcode = text});
            if (deleted)
                record->deletedAt = QDateTime::currentDateTime();
            f.box("barcodeBox")->add(record);
        };
        barcode("2123456012349", "coded");
        barcode("299999901234", "coded");
        barcode("21234560x2340", "coded2");
        barcode("6001", "coded");
        barcode("6002", "coded", true);
        barcode("6003", "inactive");

        const ScannedProductResult result = getProductFromBarcode(code);
        QCOMPARE(result.product ? result.product->guid.value_or(QString()) : QString(), product);
        QCOMPARE(result.price.has_value(), price >= 0);
        // The price is compared in whole cents, so floating point noise from the division cannot
        // fail the row.
        if (price >= 0)
            QCOMPARE(std::llround(*result.price * 100), std::llround(price * 100));
    }

    void weighedQuantity_data()
    {
        QTest::addColumn<double>("sell"); // -1: none
        QTest::addColumn<double>("price"); // -1: none
        QTest::addColumn<double>("qty");
        // 12.34 / 45.00 is 0.27422..., kept to three decimals as 0.274.
        QTest::newRow("label") << 45.0 << 12.34 << 0.274;
        QTest::newRow("plain scan") << 45.0 << -1.0 << 1.0;
        // A sell price of zero, or none as in the next row, cannot be divided by, so the quantity
        // is 0.
        QTest::newRow("free product") << 0.0 << 12.34 << 0.0;
        QTest::newRow("no price") << -1.0 << 12.34 << 0.0;
        // A code without a scale price sells one, whatever the product's own price.
        QTest::newRow("plain scan, free product") << 0.0 << -1.0 << 1.0;
        QTest::newRow("plain scan, no price") << -1.0 << -1.0 << 1.0;
    }

    void weighedQuantity()
    {
        QFETCH(double, sell);
        QFETCH(double, price);
        QFETCH(double, qty);
        // Zero is a real sell price in these rows, so a missing one is marked by a negative number
        // and becomes an empty optional here.
        Product product({.sell = sell < 0 ? std::nullopt : std::optional<double>(sell)});
        QCOMPARE(calculateWeightedQty(price < 0 ? std::nullopt : std::optional<double>(price), product), qty);
    }

    void twoFastScansMakeOneLine()
    {
        SaleFixture f;
        f.product("tea", 50.0);
        f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        int calls = 0;
        setPromotionLookup(slowLookup(10.0, &calls));
        FakeSelectionScreen screen(f.context());
        // Both start before either's promotion lookup has answered.
        auto first = handleProductSelection(unowned(screen), "tea", 1);
        auto second = handleProductSelection(unowned(screen), "tea", 1);
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        // A scan that looked for the basket or line before its wait and wrote after it, without
        // regard to the other scan, would leave a second basket or line here instead of one line
        // with quantity 2.
        QCOMPARE(f.box("basketBox")->length(), 1);
        QCOMPARE(f.lines().size(), std::size_t(1));
        QCOMPARE(f.lineOf("tea")->qty, 2.0);
        QCOMPARE(f.lineOf("tea")->lineNumber, 1);
        // The lookup's 10 is a percentage: 50.00 less 10% is 45.00, or 4500 cents.
        QCOMPARE(cents(f.lineOf("tea")->sell), 4500);
        QCOMPARE(calls, 2);
    }

    void promotionsLeaveATypedDiscount_data()
    {
        QTest::addColumn<bool>("promotionsStored");
        QTest::addColumn<bool>("lookupFails");
        QTest::addColumn<double>("expectedSell");
        QTest::newRow("no promotions stored") << false << false << 40.0;
        QTest::newRow("lookup failed") << true << true << 40.0;
        QTest::newRow("no promotion for the product") << true << false << 40.0;
    }

    void promotionsLeaveATypedDiscount()
    {
        QFETCH(bool, promotionsStored);
        QFETCH(bool, lookupFails);
        QFETCH(double, expectedSell);
        SaleFixture f;
        f.product("tea", 50.0);
        if (promotionsStored)
            f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        int calls = 0;
        // An empty answer stands for a failed lookup and 0.0 for a product without a promotion.
        // Neither may put the price back to 50.00 when the product is selected again.
        setPromotionLookup(slowLookup(lookupFails ? std::nullopt : std::optional<double>(0.0), &calls));
        FakeSelectionScreen screen(f.context());
        awaitTask(handleProductSelection(unowned(screen), "tea", 1));
        BasketLineUpdate typed;
        typed.sell = 40.0;
        awaitTask(f.baskets().updateBasketLine(f.openBasket(), f.lineOf("tea"), typed));
        awaitTask(handleProductSelection(unowned(screen), "tea", 1));
        QCOMPARE(cents(f.lineOf("tea")->sell), std::llround(expectedSell * 100));
        // Two selections ask twice, but with no promotion stored the lookup is not called at all.
        QCOMPARE(calls, promotionsStored ? 2 : 0);
    }

    void productWithVariantsOffersItsLiveVariants()
    {
        SaleFixture f;
        f.product("shirt", 0.0, 3);
        f.product("shirt-red", 20.0, 4, QStringLiteral("shirt"));
        auto blue = f.product("shirt-blue", 20.0, 4, QStringLiteral("shirt"));
        blue->live = "0";
        blue->save();
        FakeSelectionScreen screen(f.context());
        screen.choice.insert("shirt", "shirt-red");
        awaitTask(handleProductSelection(unowned(screen), "shirt", 2));
        // The variant's line may appear only after the awaited task has ended, so the check polls
        // for it.
        QTRY_VERIFY(f.lineOf("shirt-red"));
        // One offer was made and it held one variant: "shirt-blue" is switched off and left out.
        // The quantity of 2 asked for the parent goes to the chosen variant.
        QCOMPARE(screen.offered, std::vector<std::size_t> {1});
        QCOMPARE(f.lineOf("shirt-red")->qty, 2.0);
    }

    void compositeWithoutComponentsDownloadsOnceAndAddsNothing()
    {
        SaleFixture f;
        f.product("combo", 10.0, 2);
        // The only component is deleted, so the composite counts as having none. The download
        // brings nothing in this test, and the handler must stop after one try instead of selling
        // a bare "combo".
        auto row = f.component("combo", "x", 1.0);
        row->deletedAt = QDateTime::currentDateTime();
        row->save();
        FakeSelectionScreen screen(f.context());
        awaitTask(handleProductSelection(unowned(screen), "combo", 1));
        QCOMPARE(screen.downloads, 1);
        QCOMPARE(f.box("basketLineBox")->length(), 0);
    }

    void compositeComponentsAreFetchedAfterTheHealthCheck()
    {
        SaleFixture f;
        f.product("combo", 10.0, 2);
        f.product("x", 4.0);
        f.backend()->addRecord("/composite_products",
            {{"id", 1}, {"guid", "combo-x"}, {"main_product_id", "combo"}, {"product_id", "x"}, {"qty", 2},
                {"cost", 1.5}, {"sell", 4.0}, {"live", 1}, {"created_at", "Wed, 01 May 2024 08:00:00 GMT"}});
        FakeSelectionScreen screen(f.context());
        screen.downloadsForReal = true;
        awaitTask(handleProductSelection(unowned(screen), "combo", 1));
        QStringList paths;
        for (const auto& recorded : f.backend()->requests())
            paths << recorded.request.path;
        // Only the first two requests are fixed, so later traffic does not matter. The health
        // check has to come first, and its result is also stored on the connection.
        QCOMPARE(paths.mid(0, 2), (QStringList {"/health", "/composite_products"}));
        QCOMPARE(screen.connection->online, std::optional<bool>(true));
        QVERIFY(f.lineOf("combo"));
        // One combo at two "x" each gives 2.
        QCOMPARE(f.lineOf("x", true)->qty, 2.0);
    }

    void withoutAllowSaleNothingIsAdded()
    {
        SaleFixture f(false);
        // Site and user are both signed in and no grant is stored for the user, so the missing
        // right is what stops the sale. Not even an empty basket may be opened.
        f.box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        f.box("userBox")->add(std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true}));
        f.product("tea", 10.0);
        FakeSelectionScreen screen(f.context());
        awaitTask(handleProductSelection(unowned(screen), "tea", 1));
        QCOMPARE(f.box("basketBox")->length(), 0);
    }
};

// The main function creates a QCoreApplication without a GUI, which gives the timers and
// coroutines their event loop. The moc include below is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestProductSelection)
#include "test_product_selection.moc"
