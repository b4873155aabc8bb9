/*
 * Runs the basket service against boxes filled by a fixture and checks prices, quantities,
 * parking, refunds and voids against worked figures. A sale test builds its own SaleFixture, puts
 * products or finished sales in it, awaits one service call after another and then reads the
 * stored objects back. Baskets and lines are shared pointers, so a test that keeps one sees what
 * later calls did to it. Statuses steer much of the behaviour: 1 is open, 2 parked, 3 complete and
 * 4 void. The badge test at the end needs no fixture, only a Basket in memory.
 */
#include "blocs/status_info.h"
#include "models/tender.h"
#include "sale_fixture.h"

#include <QSignalSpy>
#include <QtTest>
#include <limits>

namespace {

// Marks an absent price or discount in the data tables, whose columns are plain doubles. NaN
// equals nothing, itself included, so it has to be tested with isnan and not with ==.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Turns a table cell into the optional that the service takes. Zero stays a real value: given(0.0)
// holds 0, which is how the free product rows differ from the row without a price.
std::optional<double> given(double value)
{
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

// Builds a sale that looks finished yesterday by another cashier than the one signed in. The
// object goes straight into the box, past the service, so its totals (100 + 15 = 115) and its
// lineQty of 2 are fixed here and do not follow the lines a test adds.
std::shared_ptr<Basket> completedSale(SaleFixture& f, const QString& guid)
{
    auto sale = std::make_shared<Basket>(BasketFields {.guid = guid,
        .sguid = "s-1",
        .status = 3,
        .excl = 100.0,
        .vat = 15.0,
        .incl = 115.0,
        .lineQty = 2,
        .cashierGuid = "u-old",
        .updatedAt = QDateTime::currentDateTime().addDays(-1),
        .discount = 5.0});
    f.box("basketBox")->add(sale);
    return sale;
}

// Adds a line to such a sale, also past the service. Price, cost and discount are the same on each
// line, and so are id and lineNumber, so tests tell lines apart by guid, product and quantity. A
// parent guid makes the line a component of a composite.
std::shared_ptr<BasketLine> saleLine(SaleFixture& f, const QString& basket, const QString& guid, const QString& product,
    double qty, std::optional<QString> parent = std::nullopt)
{
    auto line = std::make_shared<BasketLine>(BasketLineFields {.id = 1,
        .guid = guid,
        .basketGuid = basket,
        .lineNumber = 1,
        .productGuid = product,
        .qty = qty,
        .cost = 4.0,
        .sell = 10.0,
        .discount = 1.0,
        .discountPercentage = 10.0,
        .vat = 15.0,
        .parent = parent});
    f.box("basketLineBox")->add(line);
    return line;
}

} // namespace

class TestBasketPricing : public QObject
{
    Q_OBJECT

private slots:
    void aProductAddedTwiceGrowsItsOneLine()
    {
        SaleFixture f;
        // The last argument is the cost: the line must copy 6.00 from the product, just as it
        // copies the price of 10.00.
        auto tea = f.product("tea", 10.0, 1, std::nullopt, 6.0);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 1));
        auto line = f.lineOf("tea");
        QVERIFY(line);
        QCOMPARE(line->lineNumber, 1);
        QCOMPARE(line->qty, 1.0);
        QCOMPARE(line->sell, 10.0);
        QCOMPARE(line->cost, 6.0);
        QCOMPARE(line->vat, 15.0);
        QCOMPARE(line->discount, 0.0);
        QCOMPARE(line->discountPercentage, 0.0);
        QCOMPARE(basket->lineQty, 1);
        // Adding 2 to the line's 1 gives 3 on the same object, which is why the pointer taken
        // before this call can still be read. lineQty counts lines and not units, so it stays at
        // 1.
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 2));
        QCOMPARE(f.lines().size(), std::size_t(1));
        QCOMPARE(line->qty, 3.0);
        QCOMPARE(basket->lineQty, 1);
        QVERIFY(!basket->isUploaded);
    }

    // Each row starts from a line at the product's price, applies one update and gives the line
    // expected afterwards. For a refused update the expected figures are those from before it.
    void linePricing_data()
    {
        QTest::addColumn<double>("productSell"); // NaN: no price
        QTest::addColumn<bool>("productGone");
        QTest::addColumn<double>("sell");
        QTest::addColumn<double>("discount");
        // True reads the discount as an amount of money, false as a percentage.
        QTest::addColumn<bool>("valueMode");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("expSell");
        QTest::addColumn<double>("expDiscount");
        QTest::addColumn<double>("expPercentage");

        // A price below the product's is booked as a discount: 50 - 40 = 10, and 10 / 50 = 20%.
        QTest::newRow("lower price") << 50.0 << false << 40.0 << kNone << false << true << 40.0 << 10.0 << 20.0;
        // A price above the product's has no discount to show. The line takes 55 and both discount
        // fields stay at zero instead of going negative.
        QTest::newRow("higher price") << 50.0 << false << 55.0 << kNone << false << true << 55.0 << 0.0 << 0.0;
        QTest::newRow("percentage") << 50.0 << false << kNone << 10.0 << false << true << 45.0 << 5.0 << 10.0;
        // The same 5.00 off as in the row above, reached from the other side: 5 / 50 = 10%.
        QTest::newRow("value") << 50.0 << false << kNone << 5.0 << true << true << 45.0 << 5.0 << 10.0;
        // Price alone would give 40 / 10 / 20: the discount, applied after it, decides the line.
        QTest::newRow("discount over price") << 50.0 << false << 40.0 << 10.0 << false << true << 45.0 << 5.0 << 10.0;
        // The price alone would give 30 / 20 / 40. The 5.00 comes off the product's 50 and not off
        // the 30 sent with it, so the line ends at 45.
        QTest::newRow("value discount over price")
            << 50.0 << false << 30.0 << 5.0 << true << true << 45.0 << 5.0 << 10.0;
        // The upper limit is included: a discount equal to the price is accepted and leaves a line
        // at zero with 100%.
        QTest::newRow("whole value") << 50.0 << false << kNone << 50.0 << true << true << 0.0 << 50.0 << 100.0;
        // Here the percentage would be 0 / 0. It has to come out as 0, not as NaN.
        QTest::newRow("value on a free product") << 0.0 << false << kNone << 0.0 << true << true << 0.0 << 0.0 << 0.0;
        QTest::newRow("price on a free product") << 0.0 << false << 0.0 << kNone << false << true << 0.0 << 0.0 << 0.0;
        // Refused: the line keeps the product's price.
        QTest::newRow("value above a free price") << 0.0 << false << kNone << 5.0 << true << false << 0.0 << 0.0 << 0.0;
        // One limit per row: an amount may not exceed the price, a percentage has to lie within 0
        // to 100, and a price may not be negative.
        QTest::newRow("value above price") << 50.0 << false << kNone << 60.0 << true << false << 50.0 << 0.0 << 0.0;
        QTest::newRow("percentage above 100")
            << 50.0 << false << kNone << 150.0 << false << false << 50.0 << 0.0 << 0.0;
        QTest::newRow("negative percentage") << 50.0 << false << kNone << -1.0 << false << false << 50.0 << 0.0 << 0.0;
        QTest::newRow("negative price") << 50.0 << false << -1.0 << kNone << false << false << 50.0 << 0.0 << 0.0;
        // Priced from the line's own price when the product has none or is gone.
        QTest::newRow("product without price")
            << kNone << false << kNone << 10.0 << false << true << 0.0 << 0.0 << 10.0;
        // The base is the 50 the line took when it was added, so 10% still gives 5.00 off although
        // the product can no longer be asked.
        QTest::newRow("product gone") << 50.0 << true << kNone << 10.0 << false << true << 45.0 << 5.0 << 10.0;
        QTest::newRow("product gone, lower price")
            << 50.0 << true << 40.0 << kNone << false << true << 40.0 << 10.0 << 20.0;
    }

    void linePricing()
    {
        QFETCH(double, productSell);
        QFETCH(bool, productGone);
        QFETCH(double, sell);
        QFETCH(double, discount);
        QFETCH(bool, valueMode);
        QFETCH(bool, accepted);
        QFETCH(double, expSell);
        QFETCH(double, expDiscount);
        QFETCH(double, expPercentage);

        SaleFixture f;
        auto product = f.product("p", given(productSell));
        auto basket = f.openBasket();
        // The line has to exist at the product's price before the product is deleted below,
        // because the "product gone" rows price from what the line holds.
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, product, 1));
        auto line = f.lineOf("p");
        if (productGone)
            product->delete_();
        // Attached after the line was added, so that it counts only what the update under test
        // emits.
        QSignalSpy refused(&f.baskets(), &BasketBloc::inputRefused);
        BasketLineUpdate update;
        update.sell = given(sell);
        update.discount = given(discount);
        update.discountMode = valueMode ? DiscountMode::value : DiscountMode::percentage;
        // The return value and the signal have to agree: an accepted update returns true and emits
        // nothing, a refused one returns false and emits once.
        QCOMPARE(awaitTask(f.baskets().updateBasketLine(basket, line, update)), accepted);
        QCOMPARE(refused.count(), accepted ? 0 : 1);
        // Money and percentages are compared as whole hundredths, so 45.00 is 4500 and tiny binary
        // fractions do not matter.
        QCOMPARE(cents(line->sell), std::llround(expSell * 100));
        QCOMPARE(cents(line->discount), std::llround(expDiscount * 100));
        QCOMPARE(cents(line->discountPercentage), std::llround(expPercentage * 100));
        // Rounding a NaN to an integer gives no defined result, so the comparison above cannot be
        // trusted to catch one. This check does.
        QVERIFY(std::isfinite(*line->discountPercentage));
    }

    void refusedPercentageLogsTheValidationLine()
    {
        SaleFixture f;
        auto product = f.product("p", 50.0);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, product, 1));
        QSignalSpy refused(&f.baskets(), &BasketBloc::inputRefused);
        BasketLineUpdate update;
        // No discountMode is set here. The message expected below is the percentage one, so the
        // test also pins percentage as the mode of an update that names none.
        update.discount = 101.0;
        QVERIFY(!awaitTask(f.baskets().updateBasketLine(basket, f.lineOf("p"), update)));
        // The first argument of the first emission is the text for the user, compared word for
        // word.
        QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("Discount can only be between 0 - 100"));
    }

    // Line a gets number 1 and b gets 2. Once a is deleted one line is left, so numbering by count
    // would give c the 2 that b already has. Taking the largest number plus one gives 3.
    void lineNumbersFollowTheLargest()
    {
        SaleFixture f;
        auto a = f.product("a", 1.0);
        auto b = f.product("b", 1.0);
        auto c = f.product("c", 1.0);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, a, 1));
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, b, 1));
        awaitTask(f.baskets().deleteBasketLine(f.lineOf("a")));
        QCOMPARE(basket->lineQty, 1);
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, c, 1));
        QCOMPARE(f.lineOf("c")->lineNumber, 3);
        QCOMPARE(basket->lineQty, 2);
    }

    void deletingACompositeLineTakesItsComponentsAndTheBasketItsLines()
    {
        SaleFixture f;
        auto combo = f.product("combo", 30.0, 2);
        auto x = f.product("x", 5.0);
        auto basket = f.openBasket();
        auto parent = awaitTask(f.baskets().addAndRetreiveBasketLine(basket, combo, 1));
        // A component is a line too, so the basket holds two lines after this: the parent and x.
        awaitTask(f.baskets().addOrUpdateStandardCompositeBasketLine(basket, x, parent, 2));
        QCOMPARE(basket->lineQty, 2);
        // Set by hand so that the check below proves that the delete cleared it. A basket that had
        // never been uploaded would pass without any work being done.
        basket->isUploaded = true;
        // Only the parent is named, yet both lines must go and lineQty must fall from 2 to 0. A
        // component left behind would point at a parent that no longer exists.
        awaitTask(f.baskets().deleteBasketLine(parent));
        QCOMPARE(f.box("basketLineBox")->length(), 0);
        QCOMPARE(basket->lineQty, 0);
        QVERIFY(!basket->isUploaded);

        // Now x is sold as an ordinary line, to show that deleting a basket takes its lines along
        // as well.
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, x, 1));
        awaitTask(f.baskets().deleteBasket(basket));
        QCOMPARE(f.box("basketLineBox")->length(), 0);
        QCOMPARE(f.box("basketBox")->length(), 0);
    }

    void standardCompositeComponentsFollowTheParent()
    {
        SaleFixture f;
        auto combo = f.product("combo", 30.0, 2);
        auto x = f.product("x", 5.0);
        auto y = f.product("y", 7.0);
        auto basket = f.openBasket();
        // The second scan finds the parent line of the first and raises it to 2. The components
        // have to grow with it: x from 1 to 2, and y, with two per parent, from 2 to 4.
        for (int scan = 0; scan < 2; ++scan) {
            auto parent = awaitTask(f.baskets().addAndRetreiveBasketLine(basket, combo, 1));
            awaitTask(f.baskets().addOrUpdateStandardCompositeBasketLine(basket, x, parent, 1, 1));
            awaitTask(f.baskets().addOrUpdateStandardCompositeBasketLine(basket, y, parent, 2, 1));
        }
        QCOMPARE(f.lineOf("combo")->qty, 2.0);
        // The price on the line is for one unit, so it stays at 30 when the quantity doubles.
        QCOMPARE(f.lineOf("combo")->sell, 30.0);
        QCOMPARE(f.lineOf("x", true)->qty, 2.0);
        QCOMPARE(f.lineOf("y", true)->qty, 4.0);
        QCOMPARE(f.lineOf("x", true)->parent, f.lineOf("combo")->guid);
        // One parent and two components. The second scan added no lines.
        QCOMPARE(basket->lineQty, 3);
    }

    // Quantities per parent may be fractions: 2.5 x 3 = 7.5 and 2.5 x 4 = 10. If 2.5 were cut to 2
    // anywhere, the results would be 6 and 8. The row with 1 is the plain case that has to keep
    // working.
    void componentQuantitiesAreNeverTruncated_data()
    {
        QTest::addColumn<double>("perParent");
        QTest::addColumn<double>("soldAt3");
        QTest::addColumn<double>("changedTo4");
        QTest::newRow("2.5") << 2.5 << 7.5 << 10.0;
        QTest::newRow("0.5") << 0.5 << 1.5 << 2.0;
        QTest::newRow("1") << 1.0 << 3.0 << 4.0;
    }

    void componentQuantitiesAreNeverTruncated()
    {
        QFETCH(double, perParent);
        QFETCH(double, soldAt3);
        QFETCH(double, changedTo4);
        SaleFixture f;
        auto combo = f.product("combo", 30.0, 2);
        auto x = f.product("x", 5.0);
        f.component("combo", "x", perParent);
        FakeSelectionScreen screen(f.context());
        // The selection code wants a shared pointer but the screen lives on the stack, so the
        // deleter does nothing. The screen is declared first and therefore outlives the pointer.
        auto shared = std::shared_ptr<ProductSelectionScreen>(&screen, [](auto*) {});
        // Three sales of one, not one sale of three, so that a loss at each step would add up: 0.5
        // cut to 0 three times would leave 0 in place of 1.5.
        for (int sale = 0; sale < 3; ++sale)
            awaitTask(handleProductSelection(shared, "combo", 1));
        QCOMPARE(f.lineOf("combo")->qty, 3.0);
        QCOMPARE(cents(f.lineOf("x", true)->qty), std::llround(soldAt3 * 100));
        // Only the parent's quantity is changed. The component is worked out again from its
        // quantity per parent, 4 x 2.5 = 10, and marked for upload.
        BasketLineUpdate update;
        update.newQty = 4.0;
        awaitTask(f.baskets().updateBasketLine(f.openBasket(), f.lineOf("combo"), update));
        QCOMPARE(cents(f.lineOf("x", true)->qty), std::llround(changedTo4 * 100));
        QVERIFY(!f.lineOf("x", true)->isUploaded);
    }

    void deletedComponentRowsAreIgnored()
    {
        SaleFixture f;
        auto combo = f.product("combo", 30.0, 2);
        auto x = f.product("x", 5.0);
        // Both rows name the same component, so the figures tell which was read: 2 is right, 5
        // would be the deleted row and 7 the two together.
        auto stale = f.component("combo", "x", 5.0);
        // Deletion is a date on the row. The row itself stays in the box, so code that reads
        // components has to skip rows with deletedAt set.
        stale->deletedAt = QDateTime::currentDateTime();
        stale->save();
        f.component("combo", "x", 2.0);
        FakeSelectionScreen screen(f.context());
        auto shared = std::shared_ptr<ProductSelectionScreen>(&screen, [](auto*) {});
        awaitTask(handleProductSelection(shared, "combo", 1));
        QCOMPARE(f.lineOf("x", true)->qty, 2.0);
        BasketLineUpdate update;
        update.newQty = 3.0;
        // Changing a quantity reads the component rows again, apart from the sale above, and must
        // skip the deleted row too: 3 x 2 = 6.
        awaitTask(f.baskets().updateBasketLine(f.openBasket(), f.lineOf("combo"), update));
        QCOMPARE(f.lineOf("x", true)->qty, 6.0);
    }

    void variantCompositePricesItsParentFromItsComponents()
    {
        SaleFixture f;
        // The composite has no price of its own. What its line costs has to come from the
        // components that are chosen.
        auto combo = f.product("combo", 0.0, 2);
        combo->vat = 15.0;
        combo->save();
        f.product("shirt", 0.0, 3);
        // The component row below names "shirt", while the line that is sold is for "shirt-red".
        // This parent entry is the only link between the two.
        f.product("shirt-red", 20.0, 4, QStringLiteral("shirt"));
        f.product("cap", 5.0);
        f.component("combo", "shirt", 1.0);
        f.component("combo", "cap", 2.0);
        FakeSelectionScreen screen(f.context());
        // Answers the screen's question in advance: when asked for a variant of shirt, it picks
        // shirt-red.
        screen.choice.insert("shirt", "shirt-red");
        auto shared = std::shared_ptr<ProductSelectionScreen>(&screen, [](auto*) {});
        awaitTask(handleProductSelection(shared, "combo", 1));
        // Lets work that is still queued on the event loop run before the parent's price is read.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        auto parent = f.lineOf("combo");
        QVERIFY(parent);
        QCOMPARE(cents(parent->sell), 3000); // 0 + 20 x 1 + 5 x 2
        QCOMPARE(parent->vat, 15.0);
        QCOMPARE(f.lineOf("shirt-red", true)->qty, 1.0);
        QCOMPARE(f.lineOf("cap", true)->qty, 2.0);

        // Each scan of a variant composite is a line of its own.
        awaitTask(handleProductSelection(shared, "combo", 2));
        QCoreApplication::processEvents();
        // Parents are counted by product because f.lines() returns the components as well.
        int parents = 0;
        for (const auto& line : f.lines())
            parents += line->productGuid == QStringLiteral("combo") ? 1 : 0;
        QCOMPARE(parents, 2);

        // The chosen variant's quantity follows its row through the variant's parent.
        BasketLineUpdate update;
        update.newQty = 3.0;
        // At 3 parents, cap goes to 3 x 2 = 6 and shirt-red to 3 x 1 = 3.
        awaitTask(f.baskets().updateBasketLine(f.openBasket(), parent, update));
        // Two, although the basket now holds two composites of the same product: components are
        // found by the guid of their own parent line, so those of the second scan are left out.
        QCOMPARE(f.baskets().componentLinesOf(*parent).size(), std::size_t(2));
        for (const auto& component : f.baskets().componentLinesOf(*parent))
            QCOMPARE(*component->qty, component->productGuid == QStringLiteral("cap") ? 6.0 : 3.0);

        BasketLineUpdate price;
        // The discount is measured against the components' 30.00 and not the product's 0: 30 - 24
        // = 6.00, and 6 / 30 = 20%. In hundredths that is 600 and 2000.
        price.sell = 24.0;
        awaitTask(f.baskets().updateCompositeBasketLine(f.openBasket(), parent, price));
        QCOMPARE(cents(parent->discount), 600);
        QCOMPARE(cents(parent->discountPercentage), 2000);
    }

    void mostRecentBasketIsTheLatestOpenOne()
    {
        SaleFixture f;
        const QDateTime at = QDateTime::currentDateTime();
        // A basket without a date must lose to a dated one.
        auto undated = std::make_shared<Basket>(BasketFields {.guid = "undated", .status = 1});
        auto first = std::make_shared<Basket>(BasketFields {.guid = "first", .status = 1, .updatedAt = at});
        auto second = std::make_shared<Basket>(BasketFields {.guid = "second", .status = 1, .updatedAt = at});
        // Nine seconds newer than the others but parked, so picking by date alone would choose it
        // wrongly.
        auto parked
            = std::make_shared<Basket>(BasketFields {.guid = "parked", .status = 2, .updatedAt = at.addSecs(9)});
        // The order matters: first and second carry the same time, and of the two the one added
        // later is expected.
        for (const auto& b : {undated, first, second, parked})
            f.box("basketBox")->add(b);
        QCOMPARE(f.openBasket()->guid, QStringLiteral("second"));
    }

    void anEmptyBoxGetsANewOpenBasket()
    {
        SaleFixture f;
        auto basket = f.openBasket();
        QCOMPARE(basket->status, 1);
        QCOMPARE(basket->lineQty, 0);
        QCOMPARE(basket->discount, 0.0);
        QCOMPARE(basket->sguid, QStringLiteral("s-1"));
        QCOMPARE(basket->cashierGuid, QStringLiteral("u-1"));
        QVERIFY(!basket->createdAt.isValid());
        // Asking again returns the same object. If each call made a basket, a till would gather
        // empty ones.
        QCOMPARE(f.openBasket().get(), basket.get());
    }

    void withoutASignedInUserNoBasketIsMade()
    {
        SaleFixture f(false);
        // A signed-in site is supplied so that the missing user is what stops the basket.
        f.box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        QVERIFY_THROWS_EXCEPTION(std::exception, f.openBasket());
        // The exception has to come before anything is stored, or a basket without a cashier would
        // be left in the box.
        QCOMPARE(f.box("basketBox")->length(), 0);
    }

    void parkRetrieveAndComplete()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto a = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(a, tea, 1));
        awaitTask(f.baskets().storeSale(a, "table 4"));
        QCOMPARE(a->status, 2);
        QCOMPARE(a->note, QStringLiteral("table 4"));
        // With a parked, no open basket is left, so this call creates a new one.
        auto b = f.openBasket();
        QVERIFY(b->guid != a->guid);
        awaitTask(f.baskets().addOrUpdateBasketLine(b, tea, 2));
        // One call swaps the two: b is parked with its note and a is opened again.
        awaitTask(f.baskets().storeAndRetrieveSale(b, "later", a));
        QCOMPARE(b->status, 2);
        QCOMPARE(a->status, 1);
        // The open basket is chosen by its latest date, so the one brought back must be strictly
        // newer than the one just parked.
        QVERIFY(a->updatedAt > b->updatedAt);
        QVERIFY(!a->isSynced && !b->isSynced);
        QCOMPARE(f.openBasket()->guid, a->guid);
        // Both baskets hold a line, but f.lines() returns only those of the open one.
        QCOMPARE(f.lines().size(), std::size_t(1));
        // Completion is the payment screen's: status 3 takes the basket off the till.
        a->status = 3;
        awaitTask(f.baskets().updateBasket(a));
        QVERIFY(f.openBasket()->guid != a->guid);
        // a, b and the new basket that the openBasket call just above created.
        QCOMPARE(f.box("basketBox")->length(), 3);
    }

    void refundCopiesTheSaleNegated()
    {
        SaleFixture f;
        auto sale = completedSale(f, "sale");
        auto one = saleLine(f, "sale", "l-1", "tea", 2);
        auto two = saleLine(f, "sale", "l-2", "cake", 1);
        // An empty open basket. The refund takes its place, so it must be gone from the box
        // afterwards.
        auto previous = f.openBasket();
        QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, {one, two})));
        QVERIFY(!previous->isInBox());
        auto refund = f.openBasket();
        QCOMPARE(refund->excl, -100.0);
        QCOMPARE(refund->vat, -15.0);
        QCOMPARE(refund->incl, -115.0);
        // What was tendered for the sale is not carried over; the refund starts with nothing paid.
        QCOMPARE(refund->tenderTotal, 0.0);
        QCOMPARE(refund->tenderChange, 0.0);
        // The lines pay back 30.00 of the sale's 115.00: the refund's own discount makes up the rest,
        // so that the refund comes to the sale's total negated.
        QCOMPARE(refund->discount, 85.0);
        // The refund stays with the cashier of the sale, not with the user signed in now.
        QCOMPARE(refund->cashierGuid, QStringLiteral("u-old"));
        QCOMPARE(refund->originalGuid, QStringLiteral("sale"));
        const auto lines = f.baskets().linesOf(*refund);
        QCOMPARE(lines.size(), std::size_t(2));
        // The quantity alone carries the minus sign. Price and discount stay positive, because
        // negating them too would turn the line's amount positive again.
        QCOMPARE(lines[0]->qty, -2.0);
        QCOMPARE(lines[1]->qty, -1.0);
        QCOMPARE(lines[0]->sell, 10.0);
        QCOMPARE(lines[0]->discount, 1.0);
        QVERIFY(f.baskets().isRefundBasket(*refund));
        QVERIFY(f.baskets().isRefundOrHasRefund(*refund));
        // An open refund is no refund yet; a completed one is.
        QVERIFY(!f.baskets().basketRefunded(*sale));
        // Completes the refund the way a downloaded record would. From here on the original sale
        // counts as refunded.
        awaitTask(f.baskets().updateBasketFromDB(refund, BasketFromDB {.excl = -100.0, .incl = -115.0, .status = 3}));
        QVERIFY(f.baskets().basketRefunded(*sale));
        QVERIFY(f.baskets().isRefundOrHasRefund(*sale));
    }

    void refundIsRefusedWhileTheBasketHoldsASale()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto sale = completedSale(f, "sale");
        auto line = saleLine(f, "sale", "l-1", "tea", 2);
        auto open = f.openBasket();
        // One line is enough to make the open basket a sale in progress, which a refund may not
        // throw away. An empty one is replaced, as the test of a plain refund shows.
        awaitTask(f.baskets().addOrUpdateBasketLine(open, tea, 1));
        QVERIFY(!awaitTask(f.baskets().refundBasket(f.context(), sale, {line})));
        QVERIFY(open->isInBox());
        QCOMPARE(f.openBasket()->guid, open->guid);
        // The refusal is shown to the user once.
        QCOMPARE(f.context().toasts().size(), std::size_t(1));
    }

    void refundOfACompositePointsAtItsOwnParents()
    {
        SaleFixture f;
        auto sale = completedSale(f, "sale");
        auto parent = saleLine(f, "sale", "l-p", "combo", 2);
        auto x = saleLine(f, "sale", "l-x", "x", 5, QStringLiteral("l-p"));
        auto y = saleLine(f, "sale", "l-y", "y", 2, QStringLiteral("l-p"));
        QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, {parent, x, y})));
        auto refund = f.openBasket();
        const auto lines = f.baskets().linesOf(*refund);
        QCOMPARE(lines.size(), std::size_t(3));
        // The sale's components point at "l-p". The copies must point at the refund's own parent
        // line, or looking up the components of that line would find none.
        QCOMPARE(lines[1]->parent, lines[0]->guid);
        QCOMPARE(lines[2]->parent, lines[0]->guid);
        QCOMPARE(f.baskets().componentLinesOf(*lines[0]).size(), std::size_t(2));
        // Stock comes back by the components; the composite holds none of its own.
        const auto back = f.baskets().stockReturnOf(lines);
        QCOMPARE(back.size(), std::size_t(2));
        QCOMPARE(back[0].productGuid, QStringLiteral("x"));
        // The quantity keeps the sign it has on the refund line.
        QCOMPARE(back[0].qty, -5.0);
        QCOMPARE(back[1].productGuid, QStringLiteral("y"));
    }

    void voidIsRefusedOnceARefundIsComplete()
    {
        SaleFixture f;
        auto sale = completedSale(f, "sale");
        saleLine(f, "sale", "l-1", "tea", 2);
        auto tender = std::make_shared<Tender>(TenderFields {.guid = "t-1", .basketGuid = "sale", .amount = 115.0});
        f.box("tenderBox")->add(tender);
        // A completed refund of this sale, linked by originalGuid alone. That link is what makes
        // the first void fail.
        auto refund = std::make_shared<Basket>(
            BasketFields {.guid = "refund", .status = 3, .excl = -100.0, .originalGuid = "sale"});
        f.box("basketBox")->add(refund);
        QVERIFY(!awaitTask(f.baskets().voidBasketLocally(f.context(), sale)));
        // A refused void must leave the sale and its tender as they were, not half changed.
        QCOMPARE(sale->status, 3);
        QCOMPARE(tender->amount, 115.0);
        QCOMPARE(f.context().toasts().size(), std::size_t(1));

        // A voided refund gives the sale back its void.
        awaitTask(f.baskets().updateBasketFromDB(refund, BasketFromDB {.status = 4}));
        const QDateTime soldAt = sale->updatedAt;
        // A lower bound for the times the void writes. The checks use >= because both can fall in
        // the same millisecond.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(awaitTask(f.baskets().voidBasketLocally(f.context(), sale)));
        QCOMPARE(sale->status, 4);
        QCOMPARE(sale->incl, 0.0);
        // The lines are set to zero along with the totals, so that the two still agree.
        QCOMPARE(f.baskets().linesOf(*sale).front()->sell, 0.0);
        // The tender stays as it was taken, in the cash-up that counted it; the void books its
        // reversal at the time of the void, so that the sale's tenders come to nothing.
        const QDateTime tenderedAt = tender->updatedAt;
        QCOMPARE(tender->amount, 115.0);
        QCOMPARE(tender->updatedAt, tenderedAt);
        const auto tenders = f.tenders().tendersOf(QStringLiteral("sale"));
        QCOMPARE(tenders.size(), std::size_t(2));
        // Picks the entry that is not the original tender, so the test does not depend on the
        // order of the list.
        const auto& reversal = tenders.front() == tender ? tenders.back() : tenders.front();
        QCOMPARE(reversal->amount, -115.0);
        QVERIFY(reversal->updatedAt >= before);
        QVERIFY(!reversal->isUploaded);
        // The history keeps showing when the sale was made; the void's time is on its lines and
        // its reversal, and the stored sale carries it to the next start.
        QCOMPARE(sale->updatedAt, soldAt);
        QVERIFY(!sale->isSynced);
        QVERIFY(f.baskets().linesOf(*sale).front()->updatedAt >= before);
    }

    // The label depends on the status, on the sign of excl and on where it is shown; the colour is
    // written as alpha, red, green and blue.
    void statusBadges_data()
    {
        QTest::addColumn<qint64>("status"); // -1: none
        QTest::addColumn<double>("excl");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<uint>("color");
        QTest::newRow("open") << qint64(1) << 0.0 << "Basket"
                              << "Basket" << 0xFF9E9E9Eu;
        // The same basket reads "Sale" in the table and "Complete" in the detail view.
        QTest::newRow("sale") << qint64(3) << 10.0 << "Sale"
                              << "Complete" << 0xFF4CAF50u;
        // Status 3 as in the row above. Only the negative total makes it a refund.
        QTest::newRow("refund") << qint64(3) << -10.0 << "Refund"
                                << "Refund" << 0xFFFF9800u;
        // Void wins over the sign: a voided refund is shown as void, not as a refund.
        QTest::newRow("voided refund") << qint64(4) << -10.0 << "Void"
                                       << "Void" << 0xFFFF5722u;
        // Statuses without a badge of their own, and a missing one, fall back to "Basket" in
        // black. An open basket has the same label but is grey.
        QTest::newRow("zero") << qint64(0) << 0.0 << "Basket"
                              << "Basket" << 0xFF000000u;
        QTest::newRow("seven") << qint64(7) << 0.0 << "Basket"
                               << "Basket" << 0xFF000000u;
        QTest::newRow("none") << qint64(-1) << 0.0 << "Basket"
                              << "Basket" << 0xFF000000u;
        QTest::newRow("petty cash") << qint64(6) << 0.0 << "Petty Cash"
                                    << "Petty Cash" << 0xFF3F51B5u;
    }

    void statusBadges()
    {
        QFETCH(qint64, status);
        QFETCH(double, excl);
        QFETCH(QString, table);
        QFETCH(QString, detail);
        QFETCH(uint, color);
        Basket basket({.status = status < 0 ? std::nullopt : std::optional<qint64>(status), .excl = excl});
        QCOMPARE(statusInfoFor(basket, StatusDisplay::salesTable).label, table);
        QCOMPARE(statusInfoFor(basket, StatusDisplay::saleDetail).label, detail);
        QCOMPARE(statusInfoFor(basket, StatusDisplay::saleDetail).color, color);
    }
};

// Runs the tests with an event loop but without a display. The moc file included below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBasketPricing)
#include "test_basket_pricing.moc"
