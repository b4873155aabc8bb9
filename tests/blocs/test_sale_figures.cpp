// The figures of a sale: the sale discount spread over the lines' VAT rates so that excl + VAT =
// incl to the cent, on the basket the panel writes and on a refund, whose sale discount and tip
// follow the lines it keeps.

#include "flows/till/basket_panel_model.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"
#include "sale_fixture.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

namespace {

qint64 c(const std::optional<double>& amount)
{
    return money::cents(amount);
}

std::shared_ptr<BasketLine> addLine(SaleFixture& f, const std::shared_ptr<Basket>& basket, const QString& product,
    double sell, double qty, double vat, qint64 number)
{
    auto line = std::make_shared<BasketLine>(BasketLineFields {.guid = basket->guid.value_or(QString()) + product,
        .basketGuid = basket->guid,
        .lineNumber = number,
        .productGuid = product,
        .qty = qty,
        .sell = sell,
        .discount = 0.0,
        .discountPercentage = 0.0,
        .vat = vat});
    f.box("basketLineBox")->add(line);
    return line;
}

// The exact VAT of a basket whose sale discount is taken off each line pro rata, worked out line by
// line in long double: the figures may differ from it only by the rounding of each rate's VAT.
long double exactVat(const std::vector<money::FigureLine>& lines, qint64 discount)
{
    long double gross = 0;
    for (const auto& line : lines)
        gross += line.inclCents;
    long double vat = 0;
    for (const auto& line : lines) {
        const long double charged = line.inclCents - (gross == 0 ? 0 : discount * line.inclCents / gross);
        vat += charged * line.rate / (100.0L + line.rate);
    }
    return vat;
}

} // namespace

class TestSaleFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void figures_data()
    {
        QTest::addColumn<QList<double>>("lines"); // incl, rate
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("tip");
        QTest::addColumn<QString>("excl");
        QTest::addColumn<QString>("vat");
        QTest::addColumn<QString>("incl");
        QTest::newRow("149.00 at 15 % less 10 %") << QList<double> {149, 15} << 14.9 << 0.0 << "116.61"
                                                  << "17.49"
                                                  << "134.10";
        QTest::newRow("no discount") << QList<double> {230, 15} << 0.0 << 0.0 << "200.00"
                                     << "30.00"
                                     << "230.00";
        // 15.00 is spread 10.00 on the 15 % line and 5.00 on the zero-rated one.
        QTest::newRow("mixed with zero-rated") << QList<double> {100, 15, 50, 0} << 15.0 << 0.0 << "123.26"
                                               << "11.74"
                                               << "135.00";
        QTest::newRow("tip in excl, no VAT") << QList<double> {100, 15, 50, 0} << 15.0 << 5.0 << "128.26"
                                             << "11.74"
                                             << "140.00";
        QTest::newRow("refund of it") << QList<double> {-100, 15, -50, 0} << -15.0 << -5.0 << "-128.26"
                                      << "-11.74"
                                      << "-140.00";
        // One cent over three rates goes to the largest share.
        QTest::newRow("a cent over three rates") << QList<double> {1, 15, 2, 0, 1, 14} << 0.01 << 0.0 << "3.74"
                                                 << "0.25"
                                                 << "3.99";
        QTest::newRow("all off") << QList<double> {57.5, 15, 12, 7.5} << 69.5 << 0.0 << "0.00"
                                 << "0.00"
                                 << "0.00";
        QTest::newRow("zero-rated only") << QList<double> {80, 0} << 8.0 << 2.0 << "74.00"
                                         << "0.00"
                                         << "74.00";
    }

    void figures()
    {
        QFETCH(QList<double>, lines);
        QFETCH(double, discount);
        QFETCH(double, tip);
        std::vector<money::FigureLine> in;
        for (int i = 0; i + 1 < lines.size(); i += 2)
            in.push_back({money::cents(lines[i]), lines[i + 1]});
        const auto f = money::saleFigures(in, money::cents(discount), money::cents(tip));
        QTEST(money::text(f.exclCents), "excl");
        QTEST(money::text(f.vatCents), "vat");
        QTEST(money::text(f.inclCents), "incl");
        QCOMPARE(f.exclCents + f.vatCents, f.inclCents);
        // The rows of a document: the lines, then the tip, add up to the figures.
        qint64 excl = f.tipCents, vat = 0, incl = f.tipCents;
        for (const money::LineFigures& row : money::lineFigures(in, money::cents(discount))) {
            excl += row.exclCents;
            vat += row.vatCents;
            incl += row.inclCents;
        }
        QCOMPARE(excl, f.exclCents);
        QCOMPARE(vat, f.vatCents);
        QCOMPARE(incl, f.inclCents);
    }

    // Random baskets against the line-by-line reference above: every cent of the discount is
    // spread, no rate takes a cent more than its share, each rate's VAT is its charged amount's to
    // half a cent, and a refund's figures are the sale's negated.
    void randomBasketsAgainstTheReference()
    {
        QRandomGenerator random(20261219);
        const double rates[] = {0, 7.5, 14, 15, 15, 15};
        for (int round = 0; round < 5000; ++round) {
            std::vector<money::FigureLine> lines;
            qint64 gross = 0;
            const int count = 1 + random.bounded(8);
            for (int i = 0; i < count; ++i) {
                const qint64 sell = 1 + random.bounded(50000);
                const double qty = random.bounded(4) == 0 ? random.bounded(1, 3000) / 1000.0 : random.bounded(1, 6);
                const money::FigureLine line {money::cents(sell / 100.0 * qty), rates[random.bounded(6)]};
                lines.push_back(line);
                gross += line.inclCents;
            }
            const qint64 discount = random.bounded(3) == 0 ? 0 : random.bounded(qint64(0), gross + 1);
            const qint64 tip = random.bounded(4) == 0 ? random.bounded(qint64(0), gross / 5 + 1) : 0;
            const auto f = money::saleFigures(lines, discount, tip);
            const QString where = QStringLiteral("round %1").arg(round);
            QVERIFY2(f.exclCents + f.vatCents == f.inclCents, qPrintable(where));
            QVERIFY2(f.inclCents == gross - discount + tip, qPrintable(where));
            qint64 spread = 0;
            for (const auto& rate : f.rates) {
                spread += rate.discountCents;
                const long double share = static_cast<long double>(discount) * rate.grossCents / gross;
                QVERIFY2(std::fabs(static_cast<double>(rate.discountCents - share)) < 1.0, qPrintable(where));
                const long double vat = (rate.grossCents - rate.discountCents) * rate.rate / (100.0L + rate.rate);
                QVERIFY2(std::fabs(static_cast<double>(rate.vatCents - vat)) <= 0.5, qPrintable(where));
            }
            QCOMPARE(spread, discount);
            // The lines as documents print them add up to their rate, each within a cent of its
            // own share.
            const auto rows = money::lineFigures(lines, discount);
            QCOMPARE(rows.size(), lines.size());
            for (const auto& rate : f.rates) {
                qint64 excl = 0, vat = 0, incl = 0;
                for (size_t i = 0; i < lines.size(); ++i) {
                    if (lines[i].rate != rate.rate)
                        continue;
                    QVERIFY2(rows[i].exclCents + rows[i].vatCents == rows[i].inclCents, qPrintable(where));
                    const long double share = rate.grossCents == 0
                        ? 0
                        : static_cast<long double>(rate.discountCents) * lines[i].inclCents / rate.grossCents;
                    QVERIFY2(std::fabs(static_cast<double>(lines[i].inclCents - rows[i].inclCents - share)) < 1.0,
                        qPrintable(where));
                    const long double ownVat = rows[i].inclCents * rate.rate / (100.0L + rate.rate);
                    QVERIFY2(std::fabs(static_cast<double>(rows[i].vatCents - ownVat)) < 1.5, qPrintable(where));
                    excl += rows[i].exclCents;
                    vat += rows[i].vatCents;
                    incl += rows[i].inclCents;
                }
                QVERIFY2(excl == rate.exclCents && vat == rate.vatCents && incl == rate.grossCents - rate.discountCents,
                    qPrintable(where));
            }
            const double off = std::fabs(static_cast<double>(f.vatCents - exactVat(lines, discount)));
            QVERIFY2(off <= f.rates.size(), qPrintable(where + QStringLiteral(" VAT off by %1").arg(off)));

            std::vector<money::FigureLine> negated = lines;
            for (auto& line : negated)
                line.inclCents = -line.inclCents;
            const auto r = money::saleFigures(negated, -discount, -tip);
            QVERIFY2(r.exclCents == -f.exclCents && r.vatCents == -f.vatCents && r.inclCents == -f.inclCents,
                qPrintable(where));
        }
    }

    // A completed sale stores its lines' discounts in its discount beside the sale's own (the
    // payment screen's discount total). Over random sales with line discounts, the sale discount
    // taken back out of it is the one the figures were made with, and the rows a document prints
    // from it add up to the sale's excl, VAT and incl; the open basket's discount is its own.
    void aCompletedSalesRowsCarryOnlyTheSaleDiscount()
    {
        QRandomGenerator random(20261220);
        const double rates[] = {0, 15, 15, 14};
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::shared_ptr<BasketLine>> lines;
            double lineDiscounts = 0;
            const int count = 1 + random.bounded(6);
            for (int i = 0; i < count; ++i) {
                const double price = (1 + random.bounded(40000)) / 100.0;
                const double off = random.bounded(2) == 0 ? 0.0 : std::round(price * random.bounded(1, 50)) / 100.0;
                const double qty = random.bounded(4) == 0 ? random.bounded(1, 3000) / 1000.0 : random.bounded(1, 5);
                lines.push_back(std::make_shared<BasketLine>(BasketLineFields {
                    .qty = qty, .sell = price - off, .discount = off, .vat = rates[random.bounded(4)]}));
                lineDiscounts += off * qty;
            }
            const std::vector<money::FigureLine> figureLines = money::figureLines(lines);
            qint64 charged = 0;
            for (const money::FigureLine& line : figureLines)
                charged += line.inclCents;
            const qint64 saleDiscount = random.bounded(3) == 0 ? 0 : random.bounded(qint64(0), charged / 2 + 1);
            const qint64 tip = random.bounded(3) == 0 ? random.bounded(qint64(0), 2000) : 0;
            const money::SaleFigures sale = money::saleFigures(figureLines, saleDiscount, tip);
            Basket basket;
            basket.status = 1;
            basket.discount = money::amount(saleDiscount);
            QCOMPARE(money::saleDiscountCents(basket, lines), saleDiscount);
            basket.status = random.bounded(2) == 0 ? 3 : 4;
            basket.discount = money::amount(saleDiscount) + lineDiscounts;
            basket.tip = money::amount(tip);
            basket.incl = money::amount(sale.inclCents);
            const QString where = QStringLiteral("round %1").arg(round);
            QVERIFY2(money::saleDiscountCents(basket, lines) == saleDiscount, qPrintable(where));
            qint64 excl = 0, vat = 0, incl = 0;
            for (const money::LineFigures& row :
                money::lineFigures(figureLines, money::saleDiscountCents(basket, lines))) {
                excl += row.exclCents;
                vat += row.vatCents;
                incl += row.inclCents;
            }
            QVERIFY2(incl + tip == sale.inclCents && vat == sale.vatCents && excl + tip == sale.exclCents,
                qPrintable(where));
        }
    }

    // The panel writes the spread figures into the open basket as the sale discount is typed.
    void thePanelStoresTheVatOfWhatIsCharged()
    {
        SaleFixture f;
        auto basket = f.openBasket();
        addLine(f, basket, "shirt", 149.0, 1, 15, 1);
        BasketPanelModel model(f.baskets());
        model.setBasket(basket);
        QVERIFY(model.applyDiscountText(QStringLiteral("10"), DiscountMode::percentage));
        model.storeRoundedTotals();
        QCOMPARE(money::text(c(basket->incl)), QStringLiteral("134.10"));
        QCOMPARE(money::text(c(basket->vat)), QStringLiteral("17.49"));
        QCOMPARE(money::text(c(basket->excl)), QStringLiteral("116.61"));
        // The pay screen's rows: Subtotal - Discount + VAT = Total.
        const qint64 subtotal = money::subtotalRowCents(
            c(basket->incl), c(basket->vat), c(basket->tip), money::cents(model.discountTotal()));
        QCOMPARE(subtotal - money::cents(model.discountTotal()) + c(basket->vat), c(basket->incl));
    }

    void refundOfChangedLines_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("change"); // "qty" one item fewer on the first line, "delete" the second line
        QTest::addColumn<QString>("payout");
        QTest::newRow("2 x 50 at 10 %, one back") << 10.0 << "qty"
                                                  << "-45.00";
        QTest::newRow("2 lines at 60 %, one deleted") << 60.0 << "delete"
                                                      << "-20.00";
        QTest::newRow("2 lines at 60 %, all back") << 60.0 << ""
                                                   << "-40.00";
    }

    // What the refund pays out follows the lines it keeps, with the sale discount re-worked from them.
    void refundOfChangedLines()
    {
        QFETCH(double, percent);
        QFETCH(QString, change);
        SaleFixture f;
        auto sale = f.openBasket();
        const bool twoLines = change != QLatin1String("qty");
        addLine(f, sale, "a", 50, twoLines ? 1 : 2, 15, 1);
        if (twoLines)
            addLine(f, sale, "b", 50, 1, 15, 2);
        {
            BasketPanelModel model(f.baskets());
            model.setBasket(sale);
            QVERIFY(model.applyDiscountText(QString::number(percent), DiscountMode::percentage));
            model.storeRoundedTotals();
        }
        sale->status = 3;
        sale->save();
        QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, f.baskets().linesOf(*sale))));
        auto refund = f.baskets().mostRecentOpenBasket();
        QVERIFY(refund && refund->originalGuid == sale->guid);
        QCOMPARE(c(refund->incl), -c(sale->incl));
        BasketPanelModel model(f.baskets());
        model.setBasket(refund);
        const auto lines = f.baskets().linesOf(*refund);
        if (change == QLatin1String("qty")) {
            BasketLineUpdate update;
            update.newQty = -1.0;
            QVERIFY(awaitTask(f.baskets().updateBasketLine(refund, lines.front(), update)));
        } else if (change == QLatin1String("delete")) {
            awaitTask(f.baskets().deleteBasketLine(lines.back()));
        }
        QTEST(money::text(money::cents(model.calculateTotal())), "payout");
        QTEST(money::text(c(refund->incl)), "payout");
        QCOMPARE(c(refund->excl) + c(refund->vat), c(refund->incl));
    }

    // A refund takes back only what the sale sold: no new product, no other price, no more items.
    void aRefundRefusesNewProductsAndOtherPrices()
    {
        SaleFixture f;
        auto water = f.product("water", 15.0);
        auto sale = f.openBasket();
        addLine(f, sale, "water", 15.0, 2, 15, 1);
        sale->incl = 30.0;
        sale->status = 3;
        sale->save();
        QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, f.baskets().linesOf(*sale))));
        auto refund = f.baskets().mostRecentOpenBasket();
        QVERIFY(refund);
        QSignalSpy refused(&f.baskets(), &BasketBloc::inputRefused);
        awaitTask(f.baskets().addOrUpdateBasketLine(refund, f.product("tea", 10.0), 1));
        awaitTask(f.baskets().addOrUpdateBasketLine(refund, water, 1));
        auto lines = f.baskets().linesOf(*refund);
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines.front()->qty, std::optional(-2.0));
        BasketLineUpdate price;
        price.sell = 1.0;
        QVERIFY(!awaitTask(f.baskets().updateBasketLine(refund, lines.front(), price)));
        BasketLineUpdate more;
        more.newQty = -3.0;
        QVERIFY(!awaitTask(f.baskets().updateBasketLine(refund, lines.front(), more)));
        QCOMPARE(lines.front()->sell, std::optional(15.0));
        QCOMPARE(lines.front()->qty, std::optional(-2.0));
        QCOMPARE(refused.count(), 4);
    }

    // Over random sales with mixed rates, sale discounts and tips: the refund of every line pays
    // out exactly the sale, with its VAT; one of fewer lines pays what those lines took, to a cent.
    void aRefundPaysOutExactlyTheSale()
    {
        QRandomGenerator random(55201219);
        const double rates[] = {0, 15, 15, 14};
        for (int round = 0; round < 60; ++round) {
            SaleFixture f;
            auto sale = f.openBasket();
            const int count = 1 + random.bounded(5);
            for (int i = 0; i < count; ++i) {
                addLine(f, sale, QStringLiteral("p%1").arg(i), random.bounded(1, 40000) / 100.0, random.bounded(1, 4),
                    rates[random.bounded(4)], i + 1);
            }
            {
                BasketPanelModel model(f.baskets());
                model.setBasket(sale);
                QVERIFY(model.applyDiscountText(
                    QString::number(random.bounded(0, 9000) / 100.0), DiscountMode::percentage));
                QVERIFY(model.applyTipText(QString::number(random.bounded(0, 20))));
                model.storeRoundedTotals();
            }
            sale->status = 3;
            sale->save();
            const QString where = QStringLiteral("round %1").arg(round);
            QVERIFY2(c(sale->excl) + c(sale->vat) == c(sale->incl), qPrintable(where));
            QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, f.baskets().linesOf(*sale))));
            auto refund = f.baskets().mostRecentOpenBasket();
            BasketPanelModel model(f.baskets());
            model.setBasket(refund);
            QVERIFY2(c(refund->incl) == -c(sale->incl), qPrintable(where));
            QVERIFY2(c(refund->vat) == -c(sale->vat), qPrintable(where));

            qint64 sold = 0;
            for (const auto& line : f.baskets().linesOf(*sale))
                sold += money::lineInclCents(*line);
            auto lines = f.baskets().linesOf(*refund);
            if (lines.size() > 1) {
                awaitTask(f.baskets().deleteBasketLine(lines.back()));
                qint64 kept = 0;
                for (const auto& line : f.baskets().linesOf(*refund))
                    kept -= money::lineInclCents(*line);
                const long double paid = static_cast<long double>(c(sale->incl)) * kept / sold;
                QVERIFY2(std::fabs(static_cast<double>(-c(refund->incl) - paid)) <= 1.0,
                    qPrintable(where + QStringLiteral(": %1 for %2").arg(c(refund->incl)).arg(double(paid))));
                QVERIFY2(c(refund->excl) + c(refund->vat) == c(refund->incl), qPrintable(where));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSaleFigures)
#include "test_sale_figures.moc"
