/*
 * Exercises the till's sale logic through QtTest: totals, discounts and tips, line rows, variant
 * choice, refunds and voids, stored sales, kitchen routing and the delivery of writes. Tests that
 * need records put them in the boxes of a SaleFixture, act through the panel model or the basket
 * service, and then read both the stored records and the requests the fixture's backend received.
 * Table tests come in pairs: a _data slot fills the rows and the slot of the same name runs once
 * for each row. The promotion lookup is shared by the whole process, so cleanup() resets it, and
 * OfflineBackend changes the backend address in the environment only for its own lifetime.
 */
#include "backend/detached_task.h"
#include "blocs/sale_fixture.h"
#include "flows/till/basket_line_view.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/promotion_lookup.h"
#include "flows/till/stored_sales.h"
#include "flows/till/variant_narrowing.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/product_variant_attribute.h"
#include "models/promotion.h"
#include "models/receipt_printer.h"
#include "models/tender.h"
#include "sync/cloud_sync_utility.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// Returns the value of the first pair whose key matches. A missing key gives a marker text instead
// of an empty string, because anUpdateClearsWhatTheCashierEmptied must tell a field sent empty
// from a field left out.
QString formValueOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}

// Puts a line straight into the line box under the open basket, past the basket service, so price,
// VAT and discount are exactly those passed in. The discount is an amount per unit, vat a
// percentage. With a parent the line becomes a component of that line. Callers go on changing the
// record through the returned pointer.
std::shared_ptr<BasketLine> topLine(SaleFixture& f, const QString& guid, const QString& product, double sell,
    double qty, double vat = 15.0, double discount = 0.0, std::optional<QString> parent = std::nullopt)
{
    auto line = std::make_shared<BasketLine>(BasketLineFields {.guid = guid,
        .basketGuid = f.openBasket()->guid,
        .productGuid = product,
        .qty = qty,
        .sell = sell,
        .discount = discount,
        .discountPercentage = 0.0,
        .vat = vat,
        .parent = parent});
    f.box("basketLineBox")->add(line);
    return line;
}

// A loopback port with nobody listening: every request is refused at once.
QString refusingAddress()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read before close(), since a
    // server that no longer listens reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Points the backend address at a refusing port while the object lives and puts the former value
// back when it is destroyed. Give it a block of its own: requests made inside fail, and the
// backend can be reached again once the block closes. This relies on the address being read from
// the environment anew and not once at start-up.
class OfflineBackend
{
public:
    explicit OfflineBackend(SaleFixture& f)
        : m_saved(qgetenv("TUVANE_BACKEND_URL"))
    {
        Q_UNUSED(f);
        qputenv("TUVANE_BACKEND_URL", refusingAddress().toUtf8());
    }
    ~OfflineBackend() { qputenv("TUVANE_BACKEND_URL", m_saved); }

private:
    QByteArray m_saved;
};

// Builds the input of VariantNarrowing for one parent product, "shirt". Attributes, options and
// variants are linked only by the guid texts passed in, and nothing here checks them, so a
// misspelt guid gives a join that points at nothing.
struct Narrowing
{
    std::shared_ptr<Product> product
        = std::make_shared<Product>(ProductFields {.guid = "shirt", .name = "Shirt", .type = 3});
    // The variants on offer. A non-live variant is missing here while its joins stay in the
    // catalogue, so narrowing has to derive its options from these variants and not from the joins
    // alone.
    std::vector<std::shared_ptr<Product>> variants;
    VariantCatalogue catalogue;

    void attribute(const QString& guid, const QString& name)
    {
        catalogue.attributes.push_back(std::make_shared<Attribute>(AttributeFields {.guid = guid, .name = name}));
    }
    void option(const QString& guid, const QString& attribute, const QString& name)
    {
        catalogue.attributeLines.push_back(std::make_shared<AttributeLine>(
            AttributeLineFields {.guid = guid, .name = name, .attributeGuid = attribute}));
    }
    // A variant with options "attribute:option,..."; non-live variants are joined but not offered.
    void variant(const QString& guid, const QStringList& options, bool live = true)
    {
        auto v = std::make_shared<Product>(
            ProductFields {.guid = guid, .name = guid, .live = live ? "1" : "0", .parent = "shirt", .type = 4});
        if (live)
            variants.push_back(v);
        // Each entry needs a colon: "colour:red" splits into "colour" and "red" and becomes one
        // join. Without a colon there would be no parts[1] to read.
        for (const QString& pair : options) {
            const QStringList parts = pair.split(':');
            catalogue.joins.push_back(std::make_shared<ProductVariantAttributeJoin>(
                ProductVariantAttributeJoinFields {.parentProductGuid = "shirt",
                    .variantProductGuid = guid,
                    .attributeGuid = parts[0],
                    .attributeLineGuid = parts[1]}));
        }
    }
    // Looks an option up by its shown name, not by its guid. An unknown name gives null, which
    // variantNarrowing() also passes for going back, so a misspelt choice in a row is handled as a
    // step back.
    std::shared_ptr<AttributeLine> optionNamed(const QString& name) const
    {
        for (const auto& line : catalogue.attributeLines) {
            if (line->name == name)
                return line;
        }
        return nullptr;
    }
};

// Turns a step into one line of text, so that a whole walk through the narrowing compares as a
// list of strings. Options and candidates keep the order the step holds them in, which makes the
// expected texts check the sorting too.
QString describeStep(const VariantStep& step)
{
    switch (step.kind) {
    case VariantStep::Kind::selected:
        return QStringLiteral("selected ") + step.variant->guid.value_or(QString());
    case VariantStep::Kind::askAttribute: {
        QStringList names;
        for (const auto& option : step.options)
            names << option->name.value_or(QString());
        return QStringLiteral("ask %1 [%2]")
            .arg(step.attribute ? *step.attribute->name : QStringLiteral("?"), names.join(','));
    }
    case VariantStep::Kind::confirmCandidates:
    case VariantStep::Kind::fallback: {
        QStringList names;
        for (const auto& candidate : step.candidates)
            names << candidate->guid.value_or(QString());
        return (step.kind == VariantStep::Kind::fallback ? QStringLiteral("fallback [") : QStringLiteral("confirm ["))
            + names.join(',') + QLatin1Char(']');
    }
    case VariantStep::Kind::closed:
        return QStringLiteral("closed");
    }
    // Reached only when kind holds none of the listed values. The switch has no default label, so
    // a compiler can warn when a new kind is added without a text.
    return {};
}

} // namespace

// QtTest calls the private slots in the order of their declaration, on one instance. The class has
// no fields to carry anything from one test to the next, so a test has to build whatever it needs
// itself.
class TestTillEngine : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, also after a failed one.
    // thePromotionLookupAsksTheBackend depends on it: with an empty lookup the question goes to
    // the backend and not to a stub left by an earlier test.
    void cleanup() { setPromotionLookup({}); }

    // ---- totals

    void totals_data()
    {
        QTest::addColumn<QList<double>>("lines"); // sell, vat, qty, parent (0 top-level, 1 component of the first)
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("tip");
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("vat");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("refund");
        // Sell prices include VAT: 2 x 115 = 230.00 is the total, 230 / 1.15 = 200.00 the
        // subtotal, and the remaining 30.00 the VAT.
        QTest::newRow("one line at 15 %") << QList<double> {115, 15, 2, 0} << 0.0 << 0.0 << "200.00"
                                          << "30.00"
                                          << "230.00" << false;
        // Rounded once on the sum, never per line.
        QTest::newRow("two lines of 10.00") << QList<double> {10, 15, 1, 0, 10, 15, 1, 0} << 0.0 << 0.0 << "17.39"
                                            << "2.61"
                                            << "20.00" << false;
        // The second line is a component worth 7 x 3 = 21.00. Its price is left out, so the total
        // stays at 20.00 and the subtotal at 20 / 1.15 = 17.39.
        QTest::newRow("components do not count") << QList<double> {20, 15, 1, 0, 7, 15, 3, 1} << 0.0 << 0.0 << "17.39"
                                                 << "2.61"
                                                 << "20.00" << false;
        QTest::newRow("refund") << QList<double> {115, 15, -1, 0} << 0.0 << 0.0 << "-100.00"
                                << "-15.00"
                                << "-115.00" << true;
        // The VAT is that of what was charged (105.00 at 15 %); the tip carries none and is in excl.
        QTest::newRow("discount and tip") << QList<double> {115, 15, 1, 0} << 10.0 << 5.0 << "96.30"
                                          << "13.70"
                                          << "110.00" << false;
        // Without lines there is nothing to take VAT from, yet the sale's discount and tip still
        // count: 0 - 2 + 5 = 3.00. This is the one row where subtotal and VAT do not add up to the
        // total.
        QTest::newRow("no lines") << QList<double> {} << 2.0 << 5.0 << "0.00"
                                  << "0.00"
                                  << "3.00" << false;
    }

    void totals()
    {
        QFETCH(QList<double>, lines);
        QFETCH(double, discount);
        QFETCH(double, tip);
        SaleFixture f;
        auto basket = f.openBasket();
        basket->discount = discount;
        basket->tip = tip;
        basket->save();
        QString first;
        // Four numbers make one line, and an incomplete group at the end is ignored. The guids
        // become l0, l4 and so on. A component points at the first line added, so a row must list
        // that parent before its components.
        for (int i = 0; i + 3 < lines.size(); i += 4) {
            const QString guid = QStringLiteral("l%1").arg(i);
            std::optional<QString> parent;
            if (lines[i + 3] == 1)
                parent = first;
            topLine(f, guid, "p", lines[i], lines[i + 2], lines[i + 1], 0.0, parent);
            if (first.isEmpty())
                first = guid;
        }
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        // The figures are compared as text with two decimals, which is where the rounding shows.
        // Two lines of 10.00 give 20 / 1.15 = 17.39, while rounding each line first would give
        // 8.70 + 8.70 = 17.40.
        QTEST(QString::number(model.calculateSubtotal(), 'f', 2), "subtotal");
        QTEST(QString::number(model.calculateVat(), 'f', 2), "vat");
        QTEST(QString::number(model.calculateTotal(), 'f', 2), "total");
        QTEST(model.isRefund(), "refund");
        // The stored total follows the lines unrounded, and the rounded figures once Pay stores them.
        model.storeRoundedTotals();
        QTEST(QString::number(*basket->incl, 'f', 2), "total");
    }

    // The model gets the basket before it has any line, so the totals can only be right if the
    // model follows later changes by itself. One tea gives 1000 cents, and adding it again gives
    // 2000.
    void totalsFollowLineChangesAndAreSavedOnlyWhenTheyChange()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto basket = f.openBasket();
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 1));
        QCOMPARE(cents(model.calculateTotal()), 1000);
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 1));
        QCOMPARE(cents(model.calculateTotal()), 2000);
        // The stored total has moved along with the lines although storeRoundedTotals() was not
        // called.
        QCOMPARE(cents(basket->incl), 2000);

        // A notification that changes no figure writes nothing.
        QSignalSpy writes(f.box("basketBox"), &Box::changed);
        // Notifies the listeners while the basket is as it was. The spy was created after both
        // teas were added, so it counts only writes caused by this call.
        f.baskets().notifyListeners();
        QCOMPARE(writes.count(), 0);
    }

    // Tries four ways in which the model could write to a sale: a discount, a tip, the rounding
    // and a notification. The line is worth 2 x 50 = 100.00, far from the stored 1.15, so a
    // recalculated total that got written would show.
    void aBasketThatIsNotOpenIsNeverWritten()
    {
        SaleFixture f;
        auto sale = std::make_shared<Basket>(BasketFields {
            .guid = "done", .status = 3, .excl = 1.0, .vat = 0.15, .incl = 1.15, .discount = 0.0, .tip = 0.0});
        f.box("basketBox")->add(sale);
        // topLine() files the line under the open basket, so it is moved to the completed sale
        // afterwards. This has to happen before the model is given that sale.
        topLine(f, "x", "p", 50, 2)->basketGuid = "done";
        BasketPanelModel model(f.baskets());
        model.setBasket(sale);
        QVERIFY(!model.applyDiscountText("10", DiscountMode::percentage));
        QVERIFY(!model.applyTipText("10"));
        model.storeRoundedTotals();
        f.baskets().notifyListeners();
        QCOMPARE(sale->incl, 1.15);
        QCOMPARE(sale->discount, 0.0);
        QCOMPARE(sale->tip, 0.0);
    }

    void summaryRows_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<double>("basketDiscount");
        QTest::addColumn<double>("lineDiscount");
        QTest::addColumn<bool>("noteRow");
        QTest::addColumn<QString>("discountRow"); // empty: no row
        QTest::addColumn<double>("qty");
        QTest::newRow("plain") << "" << 0.0 << 0.0 << false << "" << 2.0;
        // A note that holds the word "null" counts as no note and must not bring up a row.
        QTest::newRow("null note") << "null" << 0.0 << 0.0 << false << "" << 2.0;
        QTest::newRow("note") << "table 4" << 0.0 << 0.0 << true << "" << 2.0;
        // The amount counts each line discount times its quantity.
        QTest::newRow("line discount") << "" << 0.0 << 1.5 << false << "-3.00" << 2.0;
        // 10.00 for the sale and 1.50 x 2 = 3.00 for the line make 13.00.
        QTest::newRow("both") << "" << 10.0 << 1.5 << false << "-13.00" << 2.0;
        // A refund's discounts are given back: one minus sign, never two.
        QTest::newRow("a refund's line discount") << "" << 0.0 << 1.5 << false << "-3.00" << -2.0;
        // The sign comes from two places. A refund's line discount is positive and turns negative
        // through the quantity, 1.50 x -2 = -3.00, while its sale discount is itself stored as
        // -10.00. Both must end up with a single minus.
        QTest::newRow("a refund's sale discount") << "" << -10.0 << 0.0 << false << "-10.00" << -2.0;
    }

    void summaryRows()
    {
        QFETCH(QString, note);
        QFETCH(double, basketDiscount);
        QFETCH(double, lineDiscount);
        SaleFixture f;
        auto basket = f.openBasket();
        basket->note = note;
        basket->discount = basketDiscount;
        basket->save();
        QFETCH(double, qty);
        topLine(f, "l", "p", 10, qty)->discount = lineDiscount;
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        QTEST(model.showsNoteRow(), "noteRow");
        QFETCH(QString, discountRow);
        QCOMPARE(model.showsDiscountRow(), !discountRow.isEmpty());
        if (!discountRow.isEmpty())
            QCOMPARE(model.discountRowText(), discountRow);
    }

    // ---- sale discount and tip

    void saleDiscountAndTip_data()
    {
        QTest::addColumn<QList<double>>("lines"); // sell, line discount, qty
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode"); // 0 percentage, 1 value, 2 tip
        QTest::addColumn<bool>("applied");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("percentage");
        QTest::newRow("10 %") << QList<double> {50, 0, 1, 50, 0, 1} << "10" << 0 << true << 10.0 << 10.0;
        // Both figures are stored whichever one was typed: 15.00 off a base of 50 + 50 = 100.00 is
        // also 15 %.
        QTest::newRow("15 off") << QList<double> {50, 0, 1, 50, 0, 1} << "15" << 1 << true << 15.0 << 15.0;
        // The sell price already has the line discount taken off, so the base adds it back: (45 +
        // 5) x 2 = 100.00, and 10 % of that is 10.00. A base of 45 x 2 would give 9.00.
        QTest::newRow("base before line discounts") << QList<double> {45, 5, 2} << "10" << 0 << true << 10.0 << 10.0;
        QTest::newRow("101 % refused") << QList<double> {50, 0, 1} << "101" << 0 << false << 0.0 << 0.0;
        QTest::newRow("not a number") << QList<double> {50, 0, 1} << "-" << 0 << false << 0.0 << 0.0;
        // The upper limit is included: 50.00 off a sale of 50.00 is accepted and stored as 100 %,
        // while one cent more is refused.
        QTest::newRow("value up to the total") << QList<double> {50, 0, 1} << "50" << 1 << true << 50.0 << 100.0;
        QTest::newRow("value above the total") << QList<double> {50, 0, 1} << "50.01" << 1 << false << 0.0 << 0.0;
        // A tip is taken on what is charged: 95 x 2 + 10 = 200.00, and 10 % of that is 20.00. With
        // the line discount added back the base would be 210.00 and the tip 21.00.
        QTest::newRow("tip after line discounts")
            << QList<double> {95, 5, 2, 10, 0, 1} << "10" << 2 << true << 20.0 << 10.0;
        // Tip text that is no number is accepted and leaves a tip of zero, whereas discount text
        // that is no number is refused.
        QTest::newRow("tip text no number") << QList<double> {50, 0, 1} << "x" << 2 << true << 0.0 << 0.0;
        // Refunds come from the refund flow, not from a negative tip.
        QTest::newRow("negative tip") << QList<double> {50, 0, 1} << "-5" << 2 << false << 0.0 << 0.0;
    }

    void saleDiscountAndTip()
    {
        QFETCH(QList<double>, lines);
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(bool, applied);
        SaleFixture f;
        auto basket = f.openBasket();
        // Starts the tip fields at zero, so that the row with a refused tip has definite figures
        // to be compared with.
        basket->tip = 0.0;
        basket->tipPercentage = 0.0;
        for (int i = 0; i + 2 < lines.size(); i += 3)
            topLine(f, QStringLiteral("l%1").arg(i), "p", lines[i], lines[i + 2], 15.0, lines[i + 1]);
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        // The tip has no mode of its own: its text is always read as a percentage, and the amount
        // is worked out from it.
        if (mode == 2) {
            QCOMPARE(model.applyTipText(text), applied);
            QTEST(cents(basket->tip) / 100.0, "amount");
            QTEST(cents(basket->tipPercentage) / 100.0, "percentage");
            return;
        }
        const DiscountMode discountMode = mode == 0 ? DiscountMode::percentage : DiscountMode::value;
        QCOMPARE(model.applyDiscountText(text, discountMode), applied);
        QTEST(cents(basket->discount) / 100.0, "amount");
        QTEST(cents(basket->discountPercentage) / 100.0, "percentage");
        // An applied discount has to clear isSynced, since the sale now differs from what was last
        // sent.
        if (applied)
            QVERIFY(!basket->isSynced);
    }

    void discountRefusalsSayWhy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("percentage") << "101" << 0 << "Discount can only be between 0 - 100";
        // In value mode the limit is the price of the lines, here one line of 100.00. The message
        // therefore reads the same as the one for a percentage, although its 100 is an amount.
        QTest::newRow("value") << "100.01" << 1 << "Discount can only be between 0 - 100";
        QTest::newRow("lone point") << "." << 1 << "";
    }

    void discountRefusalsSayWhy()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        SaleFixture f;
        auto basket = f.openBasket();
        // The sale already has 10.00 off. That must not lower the limit to 90.00 for the next
        // discount, which is why the check at the end still accepts the full 100.
        basket->discount = 10.0;
        topLine(f, "l", "p", 100, 1, 0.0);
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        QString message;
        QVERIFY(!model.validateDiscount(text, mode == 0 ? DiscountMode::percentage : DiscountMode::value, &message));
        QTEST(message, "message");
        QVERIFY(model.validateDiscount("100", DiscountMode::value));
    }

    // hasBasketLineDiscount() returns true while the first line carries no discount and false once
    // it does. Asking is not free of effects: with the first line discounted, the call also sets
    // the sale's discount and percentage to 0. A discount on the second line alone leaves the
    // sale's 5.00 in place, so the second line is changed first.
    void aFirstLineDiscountHidesAndClearsTheSaleDiscount()
    {
        SaleFixture f;
        auto basket = f.openBasket();
        basket->discount = 5.0;
        basket->discountPercentage = 5.0;
        auto first = topLine(f, "a", "p", 10, 1);
        auto second = topLine(f, "b", "p", 10, 1);
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        second->discountPercentage = 10.0;
        QVERIFY(model.hasBasketLineDiscount());
        QCOMPARE(basket->discount, 5.0);
        first->discountPercentage = 10.0;
        QVERIFY(!model.hasBasketLineDiscount());
        QCOMPARE(basket->discount, 0.0);
        QCOMPARE(basket->discountPercentage, 0.0);
    }

    // ---- line rows

    void lineRows_data()
    {
        QTest::addColumn<double>("sell");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("productSell");
        QTest::addColumn<qint64>("type");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("struck");
        QTest::addColumn<bool>("refund");
        QTest::newRow("refund") << 10.0 << -1.0 << 10.0 << qint64(1) << "Quantity: -1.0"
                                << "-10.00"
                                << "" << true;
        // The line costs 15 x 2 = 30.00, while the product's own price gives 20 x 2 = 40.00, and
        // that is the amount struck. In the refund and weighed rows both prices are equal, so
        // nothing is struck.
        QTest::newRow("repriced") << 15.0 << 2.0 << 20.0 << qint64(1) << "Quantity: 2.0"
                                  << "30.00"
                                  << "40.00" << false;
        // The same prices as in the row before, but for type 2. A composite's line price need not
        // match the product's own price, so the difference is no sign of a changed price.
        QTest::newRow("composite never struck") << 15.0 << 2.0 << 20.0 << qint64(2) << "Quantity: 2.0"
                                                << "30.00"
                                                << "" << false;
        // 45 x 0.274 = 12.33. The quantity keeps its three decimals here, while whole quantities
        // are shown with one, as in 2.0.
        QTest::newRow("weighed") << 45.0 << 0.274 << 45.0 << qint64(1) << "Quantity: 0.274"
                                 << "12.33"
                                 << "" << false;
    }

    void lineRows()
    {
        QFETCH(double, sell);
        QFETCH(double, qty);
        QFETCH(double, productSell);
        QFETCH(qint64, type);
        Product product({.name = "Tea", .sell = productSell, .type = type});
        BasketLine line({.qty = qty, .sell = sell});
        // The caller hands in the component names for each row, and only type 2 shows them. The
        // square brackets are dropped on the way: "Cup [large]" becomes "Cup large".
        const BasketLineView view = describeBasketLine(line, &product, {}, {"Cup [large]", "Lid"});
        QTEST(view.quantityText, "quantity");
        QTEST(view.priceText, "price");
        QTEST(view.struckPriceText, "struck");
        QTEST(view.isRefund, "refund");
        QCOMPARE(view.componentsText, type == 2 ? QStringLiteral("Components: Cup large, Lid") : QString());
        // A line whose product cannot be found must still give a row with a name instead of
        // failing on the null pointer.
        QCOMPARE(describeBasketLine(line, nullptr, {}, {}).name, QStringLiteral("Unknown Product"));
    }

    void lineDiscountChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("sell");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("message");
        QTest::newRow("150 %") << "150" << 0 << 10.0 << 0.0 << false << "Discount can only be between 0 - 100";
        // The limit is the price before the discount the line already has: 10 + 2 = 12. So 12
        // passes, and 12.5 in the next row is refused with 12 as the upper bound in its message.
        QTest::newRow("full price off") << "12" << 1 << 10.0 << 2.0 << true << "";
        QTest::newRow("above the price") << "12.5" << 1 << 10.0 << 2.0 << false
                                         << "Discount can only be between 0 - 12";
        // The price before discount is a binary sum: the shown 0.30 must pass.
        QTest::newRow("cents, not doubles") << "0.3" << 1 << 0.1 << 0.2 << true << "";
        QTest::newRow("not a number") << "abc" << 0 << 10.0 << 0.0 << false << "";
    }

    void lineDiscountChecks()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(double, sell);
        QFETCH(double, discount);
        BasketLine line({.sell = sell, .discount = discount});
        QString message;
        QTEST(validateLineDiscount(text, mode == 0 ? DiscountMode::percentage : DiscountMode::value, line, &message),
            "passes");
        QTEST(message, "message");
    }

    // ---- variant narrowing

    void variantNarrowing_data()
    {
        // The setup names a catalogue that variantNarrowing() builds. The choices are option
        // names, or "<back>". The steps hold one text for start() and one for each choice, so that
        // list is one longer than the choices.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("one live variant") << "single" << QStringList {} << QStringList {"selected red-s"};
        // Two live variants without a single join leave no attribute to ask about, so the whole
        // list is handed back in its given order.
        QTest::newRow("no joins") << "nojoins" << QStringList {} << QStringList {"fallback [red-s,red-m]"};
        // Red leaves red-s and red-m, which differ in size, so size is asked next. Attributes and
        // options come sorted by name, not in the order in which they were added.
        QTest::newRow("red offers sizes")
            << "grid" << QStringList {"Red"} << QStringList {"ask Colour [Blue,Red]", "ask size [M,S]"};
        // Only blue-s has the option Blue. With one variant left it is selected at once and size
        // is not asked.
        QTest::newRow("blue selects at once")
            << "grid" << QStringList {"Blue"} << QStringList {"ask Colour [Blue,Red]", "selected blue-s"};
        QTest::newRow("red then M") << "grid" << QStringList {"Red", "M"}
                                    << QStringList {"ask Colour [Blue,Red]", "ask size [M,S]", "selected red-m"};
        // Green belongs to a variant that is not live and Blue to no variant at all, so Red alone
        // is offered. The question is still asked with its single option, since two live variants
        // remain.
        QTest::newRow("non-live option not offered") << "dead" << QStringList {} << QStringList {"ask Colour [Red]"};
        QTest::newRow("none live") << "nonelive" << QStringList {} << QStringList {"fallback []"};
        // Both variants have exactly the same option, so no question can tell them apart and both
        // are returned for confirmation.
        QTest::newRow("twins stay two") << "twins" << QStringList {"Red"}
                                        << QStringList {"ask Colour [Red]", "confirm [a,b]"};
        // Going back from the size question ends the narrowing. It does not return to the colour
        // question.
        QTest::newRow("back closes") << "grid" << QStringList {"Red", "<back>"}
                                     << QStringList {"ask Colour [Blue,Red]", "ask size [M,S]", "closed"};
    }

    void variantNarrowing()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, choices);
        QFETCH(QStringList, steps);
        Narrowing n;
        // "size" in lower case still sorts after "Colour".
        n.attribute("size", "size");
        n.attribute("colour", "Colour");
        n.option("red", "colour", "Red");
        n.option("blue", "colour", "Blue");
        n.option("green", "colour", "Green");
        n.option("s", "size", "S");
        n.option("m", "size", "M");
        if (setup == "single") {
            n.variant("red-s", {"colour:red", "size:s"});
        } else if (setup == "nojoins") {
            n.variants = {std::make_shared<Product>(ProductFields {.guid = "red-s"}),
                std::make_shared<Product>(ProductFields {.guid = "red-m"})};
        } else if (setup == "grid") {
            n.variant("red-s", {"colour:red", "size:s"});
            n.variant("red-m", {"colour:red", "size:m"});
            n.variant("blue-s", {"colour:blue", "size:s"});
        } else if (setup == "dead") {
            n.variant("red-s", {"colour:red"});
            n.variant("red-m", {"colour:red"});
            n.variant("green-x", {"colour:green"}, false);
        } else if (setup == "nonelive") {
            n.variant("red-s", {"colour:red"}, false);
            n.variant("blue-s", {"colour:blue"}, false);
        } else if (setup == "twins") {
            n.variant("a", {"colour:red"});
            n.variant("b", {"colour:red"});
        }
        VariantNarrowing narrowing(n.product, n.variants, n.catalogue);
        QStringList seen {describeStep(narrowing.start())};
        // A null option stands for going back. The choices must be made in order, as each choose()
        // continues from the step before it.
        for (const QString& choice : choices)
            seen << describeStep(narrowing.choose(choice == "<back>" ? nullptr : n.optionNamed(choice)));
        QCOMPARE(seen, steps);
    }

    void variantInitialsTable()
    {
        QCOMPARE(variantInitials(std::nullopt), QString());
        QCOMPARE(variantInitials(QStringLiteral("x")), QStringLiteral("X"));
        // At most two words count, and the letters come out in upper case: "red shirt large" gives
        // RS. A missing name gives an empty text.
        QCOMPARE(variantInitials(QStringLiteral("red shirt large")), QStringLiteral("RS"));
        QCOMPARE(variantInitials(QStringLiteral("medium")), QStringLiteral("M"));
    }

    // ---- the engine's mends

    void aLiveRefundBlocksRefundsAndVoids_data()
    {
        QTest::addColumn<qint64>("refundStatus");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("open") << qint64(1) << true;
        QTest::newRow("parked") << qint64(2) << true;
        QTest::newRow("completed") << qint64(3) << true;
        // Only a voided refund frees the sale again. Open, parked and completed refunds all block
        // both a new refund and a void.
        QTest::newRow("voided") << qint64(4) << false;
    }

    void aLiveRefundBlocksRefundsAndVoids()
    {
        QFETCH(qint64, refundStatus);
        QFETCH(bool, blocked);
        SaleFixture f;
        auto sale = std::make_shared<Basket>(BasketFields {.guid = "sale", .status = 3, .excl = 100.0, .incl = 115.0});
        f.box("basketBox")->add(sale);
        auto refund
            = std::make_shared<Basket>(BasketFields {.guid = "refund", .status = refundStatus, .originalGuid = "sale"});
        f.box("basketBox")->add(refund);
        QCOMPARE(f.baskets().hasLiveRefund(*sale), blocked);
        QCOMPARE(awaitTask(f.baskets().refundBasket(f.context(), sale, {})), !blocked);
        // The refund attempt may have opened a refund itself; only the original one decides here.
        if (!blocked) {
            for (const auto& b : f.box("basketBox")->valuesAs<Basket>()) {
                if (b->originalGuid == QStringLiteral("sale") && b->guid != QStringLiteral("refund"))
                    b->delete_();
            }
            // Signals the box by hand, so that its listeners hear of the deletions before the void
            // is tried.
            f.baskets().basketBox()->changed();
        }
        QCOMPARE(awaitTask(f.baskets().voidBasketLocally(f.context(), sale)), !blocked);
        // A blocked sale stays completed, status 3, and a voided one ends at 4.
        QCOMPARE(sale->status, blocked ? 3 : 4);
    }

    void aVoidIsResentWhenItsWriteFails()
    {
        SaleFixture f;
        const QDateTime at = QDateTime::currentDateTime();
        auto sale = std::make_shared<Basket>(BasketFields {.guid = "sale", .status = 3, .excl = 10.0, .incl = 11.5});
        sale->createdAt = at;
        // The records start out as delivered. Flags found cleared after the void were therefore
        // cleared by the void and not simply never set.
        sale->isSynced = sale->isUploaded = true;
        f.box("basketBox")->add(sale);
        auto line = std::make_shared<BasketLine>(
            BasketLineFields {.guid = "l", .basketGuid = "sale", .productGuid = "p", .qty = 1.0, .sell = 10.0});
        line->createdAt = at;
        line->isSynced = line->isUploaded = true;
        f.box("basketLineBox")->add(line);
        auto tender = std::make_shared<Tender>(TenderFields {.guid = "t", .basketGuid = "sale", .amount = 11.5});
        tender->createdAt = at;
        tender->isSynced = tender->isUploaded = true;
        f.box("tenderBox")->add(tender);
        // The backend has the sale, as it has every completed one.
        awaitTask(f.baskets().insertBasketConveyan(sale));
        awaitTask(f.baskets().insertBasketLineConveyan(line));
        awaitTask(f.tenders().insertTenderConveyan(tender));
        QVERIFY(awaitTask(f.baskets().voidBasketLocally(f.context(), sale)));
        // The tender the backend has stays as it was; the void's reversal is a new one to send.
        const auto tenders = f.tenders().tendersOf(QStringLiteral("sale"));
        // Guards the front() and back() below, which need both tenders to be there.
        QCOMPARE(tenders.size(), std::size_t(2));
        // The order of the tenders is not assumed: the reversal is whichever of the two is not the
        // original. Its -11.50 cancels the 11.50 that was paid.
        const auto& reversal = tenders.front() == tender ? tenders.back() : tenders.front();
        QCOMPARE(reversal->amount, std::optional(-11.5));
        QVERIFY(tender->isUploaded);
        const bool flags[] = {sale->isSynced, sale->isUploaded, line->isSynced, line->isUploaded, reversal->isSynced,
            reversal->isUploaded};
        for (bool flag : flags)
            QVERIFY(!flag);
        // The write-through failed; the upload pass delivers the void.
        f.backend()->clearRequests();
        CloudSyncUtility pass;
        awaitTask(pass.syncAllData(f.context()));
        QCOMPARE(formValueOf(f.backend().last("/baskets").form, "status"), QStringLiteral("4"));
        QVERIFY(sale->isUploaded);
        QCOMPARE(f.backend()->requestsTo("/basketlines").size(), 1);
        // One request although the sale has two tenders. The original is still marked as uploaded
        // and is not sent again, and the reversal goes out as a POST because the backend does not
        // have it yet.
        QCOMPARE(f.backend()->requestsTo("/tenders").size(), 1);
        QCOMPARE(f.backend()->requestsTo("/tenders").front().request.method, QByteArray("POST"));
        QVERIFY(reversal->isUploaded);
    }

    void aVariantCompositeKeepsItsReferenceThroughAPromotion()
    {
        SaleFixture f;
        f.product("combo", 2.0, 2);
        f.product("shirt", 0.0, 3);
        f.product("shirt-red", 20.0, 4, QStringLiteral("shirt"));
        f.product("cap", 5.0);
        f.component("combo", "shirt", 1.0);
        f.component("combo", "cap", 2.0);
        f.box("promotionBox")->add(std::make_shared<Promotion>(PromotionFields {.guid = "promo"}));
        // The parameters are taken by value so that they live in the coroutine's own frame, and
        // the return type has to be written out for a lambda that uses co_return. The stub gives
        // 10 % to "cap" as well as to "combo", which is what makes the checks on the two cap lines
        // below mean something.
        setPromotionLookup([](QString, QString, QString product) -> QCoro::Task<std::optional<double>> {
            co_return product == QStringLiteral("combo") || product == QStringLiteral("cap") ? 10.0 : 0.0;
        });
        // A loose cap sits before the composite; its promotion must stay on its own line.
        awaitTask(f.baskets().addOrUpdateBasketLine(f.openBasket(), f.baskets().productByGuid("cap"), 1));
        FakeSelectionScreen screen(f.context());
        screen.choice.insert("shirt", "shirt-red");
        // The screen lives on the stack, so the shared pointer gets a deleter that does nothing.
        // The screen must outlive each use made of it through this pointer.
        auto shared = std::shared_ptr<ProductSelectionScreen>(&screen, [](auto*) {});
        awaitTask(handleProductSelection(shared, "combo", 1));
        // Lets events that are still queued run before the lines are read.
        QCoreApplication::processEvents();
        auto parent = f.lineOf("combo");
        QVERIFY(parent);
        // 2 + 20 x 1 + 5 x 2, less 10 %.
        QCOMPARE(cents(f.baskets().compositeReferencePrice(*parent)), 3200);
        // 10 % off the reference price of 32.00 gives 28.80.
        QCOMPARE(cents(parent->sell), 2880);
        QCOMPARE(cents(parent->discountPercentage), 1000);
        // Neither cap line carries a discount, although the stub has one for "cap". The component
        // gets none of its own, and the loose cap was added through the basket service and not
        // through handleProductSelection().
        QCOMPARE(cents(f.lineOf("cap", true)->discountPercentage), 0);
        QCOMPARE(cents(f.lineOf("cap")->discountPercentage), 0);

        // The caller's sum no longer decides: a unit price is read against the engine's reference.
        BasketLineUpdate price;
        price.sell = 24.0;
        QVERIFY(awaitTask(f.baskets().updateCompositeBasketLine(f.openBasket(), parent, price)));
        // The discount is worked out from the reference price, 32.00 - 24.00 = 8.00, and not from
        // the 28.80 the line sold at before.
        QCOMPARE(cents(parent->discount), 800);
        BasketLineUpdate off;
        // The whole reference price may be taken off although the line now sells at 24.00. The
        // earlier discount of 8.00 does not lower the limit.
        off.discount = 32.0;
        off.discountMode = DiscountMode::value;
        QVERIFY(awaitTask(f.baskets().updateBasketLine(f.openBasket(), parent, off)));
        QCOMPARE(cents(parent->sell), 0);
    }

    void aValueDiscountCapIsComparedInCents()
    {
        SaleFixture f;
        // As a double, 0.1 + 0.2 is slightly more than 0.3, but in cents it is 30. A discount of
        // 0.30 is 30 cents and fits, while 0.31 is 31 cents and is refused.
        auto odd = f.product("odd", 0.1 + 0.2);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, odd, 1));
        BasketLineUpdate update;
        update.discount = 0.3;
        update.discountMode = DiscountMode::value;
        QVERIFY(awaitTask(f.baskets().updateBasketLine(basket, f.lineOf("odd"), update)));
        update.discount = 0.31;
        QVERIFY(!awaitTask(f.baskets().updateBasketLine(basket, f.lineOf("odd"), update)));
    }

    void anUpdateClearsWhatTheCashierEmptied()
    {
        SaleFixture f;
        auto basket = std::make_shared<Basket>(BasketFields {.guid = "b", .status = 2});
        basket->createdAt = QDateTime::currentDateTime();
        f.box("basketBox")->add(basket);
        // An emptied field and a field never set are kept apart: this one is set and empty, while
        // note is left alone. The update has to pass the emptying on, and the insert has nothing
        // to clear.
        basket->communityGuid = QString();
        awaitTask(f.baskets().updateStoredBasketConveyan(basket));
        const TextPairs form = f.backend().last("/baskets").form;
        QCOMPARE(formValueOf(form, "community_guid"), QString());
        // Never set: left out.
        QCOMPARE(formValueOf(form, "note"), QStringLiteral("<absent>"));
        // An insert leaves empty values out as before.
        awaitTask(f.baskets().insertBasketConveyan(basket));
        QCOMPARE(formValueOf(f.backend().last("/baskets").form, "community_guid"), QStringLiteral("<absent>"));
    }

    // ---- stored sales

    void storeRetrieveStoreAgainUpdatesTheBackendCopy()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto basket = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(basket, tea, 2));
        awaitTask(f.baskets().storeSale(basket, "table 4"));
        awaitTask(postBasket(basket));
        // The first posting creates the sale on the backend. The second one, further down, must
        // turn into a PATCH of that same record.
        QCOMPARE(f.backend()->requestsTo("/baskets").last().request.method, QByteArray("POST"));
        QCOMPARE(formValueOf(f.backend().last("/baskets").form, "status"), QStringLiteral("2"));
        QVERIFY(basket->createdAt.isValid());
        const QDateTime created = basket->createdAt;

        // Lets the clock move on, so that updatedAt can be strictly later than the creation time.
        QTest::qWait(5);
        // Storing leaves the till with another basket as its open one. Retrieving removes that
        // empty basket from its box and sets the stored sale back to status 1, so openBasket()
        // then returns the retrieved sale.
        auto empty = f.openBasket();
        awaitTask(f.baskets().retrieveStoredSale(empty, basket));
        QVERIFY(!empty->isInBox());
        QCOMPARE(basket->status, 1);
        // Retrieving is no backend answer: the sale keeps its own time.
        QCOMPARE(basket->createdAt, created);
        QVERIFY(basket->updatedAt > created);
        QCOMPARE(f.openBasket()->guid, basket->guid);

        awaitTask(f.baskets().storeSale(basket, "table 4"));
        // Clears the log so that the count below covers only the second posting.
        f.backend()->clearRequests();
        awaitTask(postBasket(basket));
        const auto baskets = f.backend()->requestsTo("/baskets");
        QCOMPARE(baskets.size(), 1);
        QCOMPARE(baskets.first().request.method, QByteArray("PATCH"));
        // One record after two postings shows that the sale was updated and not added a second
        // time.
        QCOMPARE(f.backend()->records("/baskets").size(), std::size_t(1));
    }

    // A deletion made offline has two stages. The record is first only marked and stays in its
    // box, so that the upload pass still has something to report to the backend. It leaves the box
    // once the pass has delivered the deletion.
    void offlineDeleteAndParkAreDeliveredOnceByTheUploadPass()
    {
        SaleFixture f;
        auto tea = f.product("tea", 10.0);
        auto cake = f.product("cake", 20.0);
        auto doomed = f.openBasket();
        awaitTask(f.baskets().addOrUpdateBasketLine(doomed, tea, 1));
        // Fetched now, while there is just one tea line. The parked sale gets a tea line of its
        // own later.
        std::shared_ptr<BasketLine> line = f.lineOf("tea");
        std::shared_ptr<Basket> parked;
        {
            OfflineBackend offline(f);
            // A line removed, then the whole basket deleted, then another sale parked.
            awaitTask(f.baskets().addOrUpdateBasketLine(doomed, cake, 1));
            auto cakeLine = f.lineOf("cake");
            awaitTask(f.baskets().removeBasketLine(cakeLine));
            QVERIFY(cakeLine->isInBox());
            QVERIFY(cakeLine->deletedAt.isValid());
            // The removed cake line is still in its box, but linesOf() leaves it out, so only the
            // tea line counts.
            QCOMPARE(f.baskets().linesOf(*doomed).size(), std::size_t(1));
            awaitTask(f.baskets().discardBasket(doomed));
            QVERIFY(doomed->isInBox());
            QVERIFY(line->isInBox());
            // Discarding the basket must leave the till with a different open one, although the
            // old record is still stored.
            QVERIFY(f.openBasket()->guid != doomed->guid);

            parked = f.openBasket();
            awaitTask(f.baskets().addOrUpdateBasketLine(parked, tea, 3));
            awaitTask(f.baskets().storeSale(parked, "later"));
            awaitTask(postBasket(parked));
            QCOMPARE(parked->status, 2);
            QVERIFY(!parked->isUploaded);
        }
        // The count also covers the tea line added before the block, when the backend could still
        // be reached. Lines of an open sale are therefore not sent as they are added.
        QCOMPARE(f.backend()->requests().size(), 0);

        // The block above has closed, so the real address is back. The pass runs twice and the
        // counts below cover both runs, so anything delivered a second time would show.
        CloudSyncUtility pass;
        awaitTask(pass.syncAllData(f.context()));
        awaitTask(pass.syncAllData(f.context()));
        QCOMPARE(f.backend()->requestsTo("/basketlines").size() - 0, 3); // two DELETEs, one POST
        int deletes = 0;
        for (const auto& request : f.backend()->requests())
            deletes += request.request.method == "DELETE" ? 1 : 0;
        // The tea line, the cake line and the discarded basket.
        QCOMPARE(deletes, 3);
        QVERIFY(!doomed->isInBox());
        QVERIFY(!line->isInBox());
        QVERIFY(parked->isUploaded);
        QCOMPARE(formValueOf(f.backend().last("/baskets").form, "status"), QStringLiteral("2"));
    }

    void thePromotionLookupAsksTheBackend()
    {
        SaleFixture f;
        // The answer 0.0 is a real one and means no discount, whereas an empty optional means that
        // there was no answer. Callers have to treat the two differently.
        QCOMPARE(awaitTask(getPromotionDiscount(QString(), "cust", "tea")), std::optional<double>(0.0));
        const auto request = f.backend().last("/apply-promotions").request;
        QCOMPARE(request.queryValue("sguid"), QStringLiteral("s-1"));
        QCOMPARE(request.queryValue("pguid"), QStringLiteral("tea"));
        // A missing coupon is sent as the text "null", so the parameter is there in any case.
        QCOMPARE(request.queryValue("coupon_code"), QStringLiteral("null"));
        QCOMPARE(request.queryValue("internal_link"), QStringLiteral("cust"));
        // A failed lookup is no answer: the line keeps what the cashier typed.
        f.backend()->setFault("/apply-promotions", DevBackend::statusFault(500));
        QCOMPARE(awaitTask(getPromotionDiscount("SAVE", "", "tea")), std::optional<double>());
        f.backend()->setFault("/apply-promotions", DevBackend::fault(DevBackend::FaultKind::malformedJson));
        QCOMPARE(awaitTask(getPromotionDiscount("SAVE", "", "tea")), std::optional<double>());
    }

    void kitchenRoutes_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("printers"); // "" for all, else a category
        QTest::addColumn<QStringList>("routes");
        // Each expected route lists the categories its printer matched. The food printer has
        // nothing to print for a cola, so it gets no route at all instead of an empty one.
        QTest::newRow("drink to the bar") << "cola" << QStringList {"drinks", "food"} << QStringList {"drinks"};
        QTest::newRow("no drink, bar skipped") << "bun" << QStringList {"drinks"} << QStringList {};
        // The variant has no category of its own and is routed by that of its parent, the shirt.
        QTest::newRow("variant by its parent") << "shirt-red" << QStringList {"clothes"} << QStringList {"clothes"};
        QTest::newRow("everything printer") << "bun" << QStringList {""} << QStringList {"*"};
    }

    void kitchenRoutes()
    {
        QFETCH(QString, product);
        QFETCH(QStringList, printers);
        QHash<QString, std::shared_ptr<Product>> products {
            {"cola", std::make_shared<Product>(ProductFields {.guid = "cola", .categoryGuid = "drinks", .type = 1})},
            {"bun", std::make_shared<Product>(ProductFields {.guid = "bun", .categoryGuid = "food", .type = 1})},
            {"shirt", std::make_shared<Product>(ProductFields {.guid = "shirt", .categoryGuid = "clothes", .type = 3})},
            {"shirt-red", std::make_shared<Product>(ProductFields {.guid = "shirt-red", .parent = "shirt", .type = 4})},
        };
        std::vector<std::shared_ptr<ReceiptPrinter>> list;
        for (const QString& category : printers) {
            auto printer = std::make_shared<ReceiptPrinter>(
                ReceiptPrinterFields {.description = category, .isKitchenPrinter = true});
            if (!category.isEmpty())
                printer->kitchenPrinterCategories = QStringList {category};
            list.push_back(printer);
        }
        // Added to each row to check that a printer outside the kitchen gets no route. None of the
        // expected lists mentions it.
        list.push_back(
            std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {.description = "front", .isKitchenPrinter = false}));
        const std::vector<std::shared_ptr<BasketLine>> lines {
            std::make_shared<BasketLine>(BasketLineFields {.productGuid = product})};
        QStringList routed;
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it. The lookup gives null for a line without a product guid and for a guid it
        // does not know.
        for (const KitchenRoute& route : ::kitchenRoutes(lines, list,
                 [&](const std::optional<QString>& guid) { return guid ? products.value(*guid) : nullptr; }))
            routed << (route.matching.isEmpty() ? QStringLiteral("*") : route.matching.join(','));
        QTEST(routed, "routes");
    }

    // ---- a write's answer after its service is gone

    void writeAnsweredAfterTheServiceIsGone_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("path");
        QTest::newRow("sale inserted") << "insertBasket"
                                       << "/baskets";
        QTest::newRow("stored sale updated") << "updateStoredBasket"
                                             << "/baskets";
        QTest::newRow("sale's created time") << "updateBasketWithCreatedAt"
                                             << "/baskets";
        QTest::newRow("line inserted") << "insertLine"
                                       << "/basketlines";
    }
    void writeAnsweredAfterTheServiceIsGone()
    {
        // A sign-out or store switch tears the services down while the till's writes are out; the
        // answers that come later must leave the freed service alone (run under ASan) and leave
        // the records unsent for the next upload pass.
        QFETCH(QString, write);
        QFETCH(QString, path);
        SaleFixture f;
        // Holds the answer back for 250 ms, which leaves time to destroy the service while the
        // request is still out.
        f.backend()->setFault(path, DevBackend::delayFault(250));
        auto basket = std::make_shared<Basket>(BasketFields {.guid = "late-basket", .sguid = "s-1", .status = 2});
        basket->isSynced = false;
        f.box("basketBox")->add(basket);
        auto line = std::make_shared<BasketLine>(
            BasketLineFields {.guid = "late-line", .basketGuid = "late-basket", .productGuid = "p", .qty = 1.0});
        line->isSynced = false;
        f.box("basketLineBox")->add(line);
        {
            auto bloc = std::make_unique<BasketBloc>();
            // The last branch takes any name that is not matched before it, so a new row needs a
            // branch of its own here or it will test the line insert.
            QCoro::Task<void> sending = write == "insertBasket" ? bloc->insertBasketConveyan(basket)
                : write == "updateStoredBasket"                 ? bloc->updateStoredBasketConveyan(basket)
                : write == "updateBasketWithCreatedAt"          ? bloc->updateBasketWithCreatedAtConveyan(basket)
                                                                : bloc->insertBasketLineConveyan(line);
            // Nothing here waits for the task, so control reaches the end of the block, and with
            // it the destruction of bloc, before the answer is in.
            runDetached(std::move(sending), QStringLiteral("late write"));
            // The request must have reached the backend before the block ends. Otherwise the
            // service could go before anything was sent, and no late answer would be tested.
            QTRY_COMPARE(f.backend()->requestsTo(path).size(), 1);
        }
        // The answer arrives after the service has gone.
        QTest::qWait(450);
        // The wait of 450 ms outlasts the delay of 250 ms, so the answer has come in by now. The
        // count must still be one: the write is not tried again on its own.
        QCOMPARE(f.backend()->requestsTo(path).size(), 1);
        // Neither record may be marked as synced and both must still be stored, because the upload
        // pass finds its work by these flags.
        QVERIFY(!basket->isSynced);
        QVERIFY(!line->isSynced);
        QVERIFY(basket->isInBox());
        QVERIFY(line->isInBox());
        // The service of the next sign-in still sends and settles the same records.
        f.backend()->clearFaults();
        awaitTask(f.baskets().insertBasketConveyan(basket));
        awaitTask(f.baskets().insertBasketLineConveyan(line));
        QVERIFY(basket->isSynced);
        QVERIFY(line->isSynced);
    }
};

// Supplies main() with an application object, which the event loop and the network calls need. The
// moc output is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestTillEngine)
#include "test_till_engine.moc"
