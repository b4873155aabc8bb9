// The figures of a sale: the sale discount spread over the lines' VAT rates so that excl + VAT =
// incl to the cent, on the basket the panel writes and on a refund, whose sale discount and tip
// follow the lines it keeps.

#include "flows/till/basket_line_view.h"
#include "flows/till/basket_panel_model.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/data/sale_document_sources.h"
#include "output/pdfs/data/tax_invoice_data.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"
#include "sale_fixture.h"
#include "support/json_text.h"
#include "support/sale_reference.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <map>

using namespace sale_reference;

namespace {

// Turns a stored optional amount into integer cents, so the checks below compare integers rather
// than doubles.
qint64 c(const std::optional<double>& amount)
{
    return money::cents(amount);
}

// Puts a line straight into the line box, past the basket service, so no input rule is applied to
// it here. The guid is the basket's guid plus the product's name: a product may be added once per
// basket, and the same names can be used again in other baskets. `sell` includes VAT and `vat` is
// a rate in percent.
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
    // Summed in long double so that the division by it below is not an integer division, which
    // would drop the fractions of a cent.
    long double gross = 0;
    for (const auto& line : lines)
        gross += line.inclCents;
    long double vat = 0;
    for (const auto& line : lines) {
        // The zero test keeps a basket worth nothing from dividing by zero. With 100.00 at 15 %,
        // 50.00 at 0 % and 15.00 off, the first line is charged 10000 - 1500 * 10000 / 15000 =
        // 9000 cents.
        const long double charged = line.inclCents - (gross == 0 ? 0 : discount * line.inclCents / gross);
        // Prices include VAT, so the VAT part is rate / (100 + rate) and not rate / 100: 9000
        // cents at 15 % hold 9000 * 15 / 115 = 1173.91 cents.
        vat += charged * line.rate / (100.0L + line.rate);
    }
    return vat;
}

// Writes hundredths of a percent as a cashier would type them: 500 becomes "5.00".
QString typedPercent(qint64 hundredths)
{
    return QString::number(hundredths / 100.0, 'f', 2);
}

// Rings up `sale` on the open basket through the basket service and the panel, completes it as the
// payment screen does, sends it to the stand-in, and checks every place against the reference.
std::shared_ptr<Basket> sellAndCheck(SaleFixture& f, LogoFetcher& logos, const GivenSale& sale, QString* failed)
{
    // The expected figures come from the given sale alone, before any service has touched it, so
    // nothing the code under test writes can leak into them.
    const Reference want = referenceOf(sale);
    // Returning nullptr lets each check end the function in one statement: the message goes to the
    // caller through `failed` and the null pointer signals the failure. A step that was refused
    // has no figures to compare and passes 0 and 0.
    const auto fail = [&](const QString& what, qint64 got, qint64 expected) {
        *failed = QStringLiteral("%1: %2, not %3").arg(what, money::text(got), money::text(expected));
        return nullptr;
    };
    auto basket = f.openBasket();
    std::vector<std::shared_ptr<BasketLine>> lines;
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        // Each line is first rung up at its full price and then changed through the basket
        // service, so the discount arithmetic under test is the service's own.
        const GivenLine& given = sale.lines[i];
        auto line = addLine(f, basket, QStringLiteral("p%1").arg(i), money::amount(given.priceCents),
            given.thousandths / 1000.0, given.rate, qint64(i + 1));
        // For a line without a discount the update stays empty, but it is still sent and must be
        // accepted.
        BasketLineUpdate update;
        if (given.kind == GivenLine::percentage) {
            // A percentage is given in hundredths, so 1000 is 10 %. For the other two kinds the
            // amount is in cents.
            update.discount = given.amount / 100.0;
        } else if (given.kind == GivenLine::value) {
            update.discount = money::amount(given.amount);
            update.discountMode = DiscountMode::value;
        } else if (given.kind == GivenLine::price) {
            // A typed price replaces the sell price and leaves the update's discount unset.
            update.sell = money::amount(given.amount);
        }
        if (!awaitTask(f.baskets().updateBasketLine(basket, line, update)))
            return fail(QStringLiteral("line %1 refused").arg(i), 0, 0);
        lines.push_back(line);
    }
    // The panel gets the basket once its lines are final. The sale discount and then the tip go in
    // as typed text, so the parsing of that text is tested too.
    BasketPanelModel model(f.baskets());
    model.setBasket(basket);
    if (sale.saleKind == GivenLine::percentage
        && !model.applyDiscountText(typedPercent(sale.saleAmount), DiscountMode::percentage))
        return fail(QStringLiteral("sale discount refused"), 0, 0);
    if (sale.saleKind == GivenLine::value
        && !model.applyDiscountText(money::text(sale.saleAmount), DiscountMode::value))
        return fail(QStringLiteral("sale discount refused"), 0, 0);
    if (sale.tipPercent != 0 && !model.applyTipText(QString::number(sale.tipPercent)))
        return fail(QStringLiteral("tip refused"), 0, 0);
    // Writes the totals into the basket record. The checks below read incl, VAT and excl from that
    // record, so this has to come first.
    model.storeRoundedTotals();

    // The basket record and its lines hold whole cents.
    for (size_t i = 0; i < lines.size(); ++i) {
        const BasketLine& line = *lines[i];
        // Two tests, because comparing cents alone would hide a fraction: a stored 1.428 also
        // rounds to 143 cents, but it is not equal to 1.43. The second test demands exactly the
        // double that whole cents give.
        if (c(line.sell) != want.sell[i] || *line.sell != money::amount(want.sell[i]))
            return fail(QStringLiteral("line %1 sell").arg(i), c(line.sell), want.sell[i]);
        if (c(line.discount) != want.discount[i] || *line.discount != money::amount(want.discount[i]))
            return fail(QStringLiteral("line %1 discount").arg(i), c(line.discount), want.discount[i]);
        const QString shown = describeBasketLine(line, nullptr, {}, {}).priceText;
        if (shown != money::text(want.incl[i]))
            return fail(QStringLiteral("line %1 row shows %2").arg(i).arg(shown), 0, want.incl[i]);
    }
    // While the basket is open its discount is the sale's own, without the line discounts. After
    // completion, further down, the same field holds both.
    if (c(basket->discount) != want.saleDiscount || *basket->discount != money::amount(want.saleDiscount))
        return fail(QStringLiteral("sale discount"), c(basket->discount), want.saleDiscount);
    if (c(basket->tip) != want.tip)
        return fail(QStringLiteral("tip"), c(basket->tip), want.tip);
    if (c(basket->incl) != want.total)
        return fail(QStringLiteral("incl"), c(basket->incl), want.total);
    if (c(basket->vat) != want.vat)
        return fail(QStringLiteral("vat"), c(basket->vat), want.vat);
    // The total contains the tip and the VAT does not, so the tip ends up in excl.
    if (c(basket->excl) != want.total - want.vat)
        return fail(QStringLiteral("excl"), c(basket->excl), want.total - want.vat);

    // The panel's rows, as the pay screen shows them, add up to the total.
    const qint64 discountRow = money::cents(model.discountTotal());
    // The panel's discount row covers both kinds: what was taken off the sale and what was taken
    // off the lines.
    if (discountRow != want.saleDiscount + want.lineDiscounts)
        return fail(QStringLiteral("discount row"), discountRow, want.saleDiscount + want.lineDiscounts);
    const qint64 subtotalRow = money::subtotalRowCents(c(basket->incl), c(basket->vat), c(basket->tip), discountRow);
    qint64 before = 0;
    // Rebuilds the value before any discount. A line discount is per unit, so it is multiplied by
    // the quantity and rounded per line: 0.17 on 1.5 kg is 0.255, which counts as 0.26.
    for (size_t i = 0; i < lines.size(); ++i)
        before += want.incl[i] + timesThousandths(want.discount[i], sale.lines[i].thousandths);
    // For 5.50 and 10.00 less 10 %, then 0.78 off the sale, the total is 13.72 with 1.79 VAT and a
    // discount row of 1.78. The subtotal row is then 13.71, and 13.71 + 1.79 = 15.50, which is
    // 5.50 + 9.00 + 1.00.
    if (subtotalRow + want.vat != before)
        return fail(QStringLiteral("subtotal row with VAT"), subtotalRow + want.vat, before);
    // Read from top to bottom, the rows have to reach the total: subtotal, less discount, plus
    // tip, plus VAT.
    if (subtotalRow - discountRow + c(basket->tip) + c(basket->vat) != c(basket->incl))
        return fail(
            QStringLiteral("rows"), subtotalRow - discountRow + c(basket->tip) + c(basket->vat), c(basket->incl));

    // Completed as the payment screen completes it: the discount total is stored.
    basket->discount = model.discountTotal();
    basket->status = 3;
    basket->save();

    // The invoice is prepared from the completed record, whose discount now includes the line
    // discounts. The sell prices are already reduced by those, so the rows only add up if they are
    // not taken off a second time.
    const TaxInvoiceDTO invoice = awaitTask(prepareTaxInvoiceData(
        *basket, f.baskets().linesOf(*basket), SaleDocumentSources::fromServices(f.store(), f.services(), logos)));
    // The tip is no row among the invoice lines, so it starts the sums of excl and incl. It
    // carries no VAT, so that sum starts at zero.
    qint64 excl = money::cents(invoice.tip), vat = 0, incl = money::cents(invoice.tip);
    for (const TaxInvoiceLineDTO& row : invoice.lines) {
        // Each row has to balance by itself as well; errors that cancel out between rows would
        // pass the sums below.
        if (money::cents(row.lineExcl) + money::cents(row.lineVat) != money::cents(row.lineIncl))
            return fail(QStringLiteral("an invoice row"), money::cents(row.lineExcl) + money::cents(row.lineVat),
                money::cents(row.lineIncl));
        excl += money::cents(row.lineExcl);
        vat += money::cents(row.lineVat);
        incl += money::cents(row.lineIncl);
    }
    // Two separate demands: the rows add up to the total, and the total printed on the invoice is
    // the same one.
    if (incl != want.total || money::cents(invoice.incl) != want.total)
        return fail(QStringLiteral("invoice rows' incl"), incl, want.total);
    if (vat != want.vat || money::cents(invoice.vat) != want.vat)
        return fail(QStringLiteral("invoice rows' VAT"), vat, want.vat);
    if (excl != want.total - want.vat || money::cents(invoice.excl) != excl)
        return fail(QStringLiteral("invoice rows' excl"), excl, want.total - want.vat);

    for (const auto& line : lines)
        awaitTask(f.baskets().insertBasketLineConveyan(line));
    awaitTask(f.baskets().insertBasketConveyan(basket));
    const auto held = [&](const QString& path, const QString& guid) -> std::optional<boost::json::object> {
        for (const auto& record : f.backend()->records(path)) {
            if (jsonText(record, "guid") == guid)
                return record;
        }
        return std::nullopt;
    };
    const auto heldBasket = held(QStringLiteral("/baskets"), *basket->guid);
    if (!heldBasket)
        return fail(QStringLiteral("the stand-in has no basket"), 0, 0);
    // The field is read as text and then converted. Text that is not a number converts to 0, so it
    // fails against any expected amount other than zero.
    const auto heldCents = [](const boost::json::object& record, const char* key) {
        return money::cents(jsonText(record, key).toDouble());
    };
    if (heldCents(*heldBasket, "incl") != want.total || heldCents(*heldBasket, "vat") != want.vat
        || heldCents(*heldBasket, "excl") != want.total - want.vat)
        return fail(QStringLiteral("the stand-in's incl"), heldCents(*heldBasket, "incl"), want.total);
    if (heldCents(*heldBasket, "discount") != want.saleDiscount + want.lineDiscounts)
        return fail(QStringLiteral("the stand-in's discount"), heldCents(*heldBasket, "discount"),
            want.saleDiscount + want.lineDiscounts);
    // The sale's totals could agree while two lines are wrong in opposite directions, so each line
    // is looked up too. A line that is absent is reported with a sell of 0.
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto heldLine = held(QStringLiteral("/basketlines"), *lines[i]->guid);
        if (!heldLine || heldCents(*heldLine, "sell") != want.sell[i]
            || heldCents(*heldLine, "discount") != want.discount[i])
            return fail(QStringLiteral("the stand-in's line %1").arg(i), heldLine ? heldCents(*heldLine, "sell") : 0,
                want.sell[i]);
    }
    return basket;
}

} // namespace

// Lets a GivenSale travel in a QVariant, which the test data columns and QFETCH need. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace and before its first
// use.
Q_DECLARE_METATYPE(GivenSale)

class TestSaleFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected amounts are texts, compared with what money::text gives. VAT is rounded per
    // rate and then added: in the row with three rates, 1.00 at 15 % holds 0.13 and 1.00 at 14 %
    // holds 0.12, together 0.25, while the cent of discount falls on the 2.00 at 0 %.
    void figures_data()
    {
        QTest::addColumn<QList<double>>("lines"); // incl, rate
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("tip");
        QTest::addColumn<QString>("excl");
        QTest::addColumn<QString>("vat");
        QTest::addColumn<QString>("incl");
        // 149.00 - 14.90 = 134.10 is charged, its VAT is 134.10 * 15 / 115 = 17.49, and excl is
        // what remains, 116.61.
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
        // The same sale with a tip of 5.00: excl and incl rise by 5.00 and the VAT stays at 90.00
        // * 15 / 115 = 11.74.
        QTest::newRow("tip in excl, no VAT") << QList<double> {100, 15, 50, 0} << 15.0 << 5.0 << "128.26"
                                             << "11.74"
                                             << "140.00";
        // In a refund the lines, the discount and the tip are all negative. A discount left
        // positive would add to what is paid back.
        QTest::newRow("refund of it") << QList<double> {-100, 15, -50, 0} << -15.0 << -5.0 << "-128.26"
                                      << "-11.74"
                                      << "-140.00";
        // One cent over three rates goes to the largest share.
        QTest::newRow("a cent over three rates") << QList<double> {1, 15, 2, 0, 1, 14} << 0.01 << 0.0 << "3.74"
                                                 << "0.25"
                                                 << "3.99";
        // The discount equals the whole gross, 57.50 + 12.00. Spreading it must leave no stray
        // cent on either rate.
        QTest::newRow("all off") << QList<double> {57.5, 15, 12, 7.5} << 69.5 << 0.0 << "0.00"
                                 << "0.00"
                                 << "0.00";
        // 80.00 - 8.00 + 2.00 = 74.00, all of it excl, as nothing here bears VAT.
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
        // The list holds pairs of amount and rate, so it is read two at a time; the condition
        // stops before a last value without a partner.
        for (int i = 0; i + 1 < lines.size(); i += 2)
            in.push_back({money::cents(lines[i]), lines[i + 1]});
        const auto f = money::saleFigures(in, money::cents(discount), money::cents(tip));
        QTEST(money::text(f.exclCents), "excl");
        QTEST(money::text(f.vatCents), "vat");
        QTEST(money::text(f.inclCents), "incl");
        // Checked on the cents themselves, as the three texts above each come from a separate
        // figure.
        QCOMPARE(f.exclCents + f.vatCents, f.inclCents);
        // The rows of a document: the lines, then the tip, add up to the figures.
        qint64 excl = f.tipCents, vat = 0, incl = f.tipCents;
        // The lines are spread again on their own with the same discount. The call takes no tip,
        // which is why the tip starts the sums above.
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
        // The seed is fixed, so every run draws the same baskets and a failing round can be
        // repeated by its number.
        QRandomGenerator random(20261219);
        // 15 stands three times so that it is drawn for about half of the lines and many baskets
        // have several lines sharing one rate.
        const double rates[] = {0, 7.5, 14, 15, 15, 15};
        for (int round = 0; round < 5000; ++round) {
            std::vector<money::FigureLine> lines;
            qint64 gross = 0;
            const int count = 1 + random.bounded(8);
            for (int i = 0; i < count; ++i) {
                const qint64 sell = 1 + random.bounded(50000);
                // One line in four is weighed, from 0.001 to 2.999; the others have 1 to 5 pieces.
                // The upper bound of `bounded` is not included.
                const double qty = random.bounded(4) == 0 ? random.bounded(1, 3000) / 1000.0 : random.bounded(1, 6);
                const money::FigureLine line {money::cents(sell / 100.0 * qty), rates[random.bounded(6)]};
                lines.push_back(line);
                gross += line.inclCents;
            }
            // A third of the baskets have no discount. For the others the + 1 makes the full gross
            // possible, so a sale that is given away entirely is covered as well.
            const qint64 discount = random.bounded(3) == 0 ? 0 : random.bounded(qint64(0), gross + 1);
            const qint64 tip = random.bounded(4) == 0 ? random.bounded(qint64(0), gross / 5 + 1) : 0;
            const auto f = money::saleFigures(lines, discount, tip);
            const QString where = QStringLiteral("round %1").arg(round);
            QVERIFY2(f.exclCents + f.vatCents == f.inclCents, qPrintable(where));
            // The lines' rounded cents are the base: discount and tip move the total by exactly
            // their own amount.
            QVERIFY2(f.inclCents == gross - discount + tip, qPrintable(where));
            qint64 spread = 0;
            for (const auto& rate : f.rates) {
                spread += rate.discountCents;
                // The rate's exact pro rata share of the discount. Shares rarely are whole cents,
                // so a rate may be off by a fraction of a cent but never by a full one.
                const long double share = static_cast<long double>(discount) * rate.grossCents / gross;
                QVERIFY2(std::fabs(static_cast<double>(rate.discountCents - share)) < 1.0, qPrintable(where));
                // The reference VAT starts from the rate's discount as it was actually spread, not
                // from the exact share, so only the rounding of the VAT itself is measured here.
                const long double vat = (rate.grossCents - rate.discountCents) * rate.rate / (100.0L + rate.rate);
                QVERIFY2(std::fabs(static_cast<double>(rate.vatCents - vat)) <= 0.5, qPrintable(where));
            }
            QCOMPARE(spread, discount);
            // The lines as documents print them add up to their rate, each within a cent of its
            // own share.
            const auto rows = money::lineFigures(lines, discount);
            // Rows are matched to lines by index below, so there has to be one for each line, in
            // the same order.
            QCOMPARE(rows.size(), lines.size());
            for (const auto& rate : f.rates) {
                qint64 excl = 0, vat = 0, incl = 0;
                for (size_t i = 0; i < lines.size(); ++i) {
                    // An exact comparison of doubles works only as long as the figures carry the
                    // rate through unchanged from the lines.
                    if (lines[i].rate != rate.rate)
                        continue;
                    QVERIFY2(rows[i].exclCents + rows[i].vatCents == rows[i].inclCents, qPrintable(where));
                    // Within a rate the discount is shared out by the lines' amounts. A rate whose
                    // lines all round to nothing has no share to work out, and the test avoids the
                    // division by zero.
                    const long double share = rate.grossCents == 0
                        ? 0
                        : static_cast<long double>(rate.discountCents) * lines[i].inclCents / rate.grossCents;
                    QVERIFY2(std::fabs(static_cast<double>(lines[i].inclCents - rows[i].inclCents - share)) < 1.0,
                        qPrintable(where));
                    const long double ownVat = rows[i].inclCents * rate.rate / (100.0L + rate.rate);
                    // The limit is wider than for a whole rate because the rows must add up to the
                    // rate's rounded VAT. Two lines of 0.03 at 15 % hold 0.39 cents each, but the
                    // rate's 0.78 rounds to 1 cent, so one row carries the whole cent.
                    QVERIFY2(std::fabs(static_cast<double>(rows[i].vatCents - ownVat)) < 1.5, qPrintable(where));
                    excl += rows[i].exclCents;
                    vat += rows[i].vatCents;
                    incl += rows[i].inclCents;
                }
                QVERIFY2(excl == rate.exclCents && vat == rate.vatCents && incl == rate.grossCents - rate.discountCents,
                    qPrintable(where));
            }
            const double off = std::fabs(static_cast<double>(f.vatCents - exactVat(lines, discount)));
            // One cent is allowed per rate. Each rate adds at most half a cent from rounding its
            // VAT, plus the small VAT on the part of a cent by which its discount differs from the
            // exact share.
            QVERIFY2(off <= f.rates.size(), qPrintable(where + QStringLiteral(" VAT off by %1").arg(off)));

            // Rounding has to be symmetric around zero. If halves went upwards on both sides, a
            // refund could differ by a cent from the sale it reverses.
            std::vector<money::FigureLine> negated = lines;
            for (auto& line : negated)
                line.inclCents = -line.inclCents;
            const auto r = money::saleFigures(negated, -discount, -tip);
            QVERIFY2(r.exclCents == -f.exclCents && r.vatCents == -f.vatCents && r.inclCents == -f.inclCents,
                qPrintable(where));
        }
    }

    // A completed sale stores its lines' discounts in its discount beside the sale's own (the
    // payment screen's discount total), each line's in whole cents. Over random sales with line discounts, the sale
    // discount taken back out of it is the one the figures were made with, and the rows a document prints from it add
    // up to the sale's excl, VAT and incl; the open basket's discount is its own.
    void aCompletedSalesRowsCarryOnlyTheSaleDiscount()
    {
        QRandomGenerator random(20261220);
        const double rates[] = {0, 15, 15, 14};
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::shared_ptr<BasketLine>> lines;
            qint64 lineDiscounts = 0;
            const int count = 1 + random.bounded(6);
            for (int i = 0; i < count; ++i) {
                const double price = (1 + random.bounded(40000)) / 100.0;
                // Half of the lines have 1 to 49 % off, rounded to whole cents per unit: 3.33 at 5
                // % gives round(16.65) / 100 = 0.17.
                const double off = random.bounded(2) == 0 ? 0.0 : std::round(price * random.bounded(1, 50)) / 100.0;
                const qint64 thousandths
                    = random.bounded(4) == 0 ? random.bounded(1, 3000) : 1000 * random.bounded(1, 5);
                // These lines exist only in memory; the money functions work on them without a
                // store. `sell` is the price after the line discount, as the basket keeps it.
                lines.push_back(std::make_shared<BasketLine>(BasketLineFields {.qty = thousandths / 1000.0,
                    .sell = price - off,
                    .discount = off,
                    .vat = rates[random.bounded(4)]}));
                // Built like the discount total of a completed sale: the discount per unit times
                // the quantity, rounded for each line before it is added.
                lineDiscounts += timesThousandths(money::cents(off), thousandths);
            }
            const std::vector<money::FigureLine> figureLines = money::figureLines(lines);
            qint64 charged = 0;
            for (const money::FigureLine& line : figureLines)
                charged += line.inclCents;
            // At most half of what is charged, in whole cents; one sale in three has none.
            const qint64 saleDiscount = random.bounded(3) == 0 ? 0 : random.bounded(qint64(0), charged / 2 + 1);
            const qint64 tip = random.bounded(3) == 0 ? random.bounded(qint64(0), 2000) : 0;
            const money::SaleFigures sale = money::saleFigures(figureLines, saleDiscount, tip);
            Basket basket;
            basket.status = 1;
            basket.discount = money::amount(saleDiscount);
            // With status 1 the stored discount is returned as it is, although the lines have
            // discounts of their own. Taking those off here would make the open sale's discount
            // too small.
            QCOMPARE(money::saleDiscountCents(basket, lines), saleDiscount);
            // Statuses 3 and 4 must be treated alike: under both, the stored discount includes the
            // line discounts.
            basket.status = random.bounded(2) == 0 ? 3 : 4;
            basket.discount = money::amount(saleDiscount + lineDiscounts);
            basket.tip = money::amount(tip);
            basket.incl = money::amount(sale.inclCents);
            const QString where = QStringLiteral("round %1").arg(round);
            // The line discounts are taken out again: from a stored 1.78 with 1.00 on the lines,
            // 0.78 remains for the sale.
            QVERIFY2(money::saleDiscountCents(basket, lines) == saleDiscount, qPrintable(where));
            qint64 excl = 0, vat = 0, incl = 0;
            for (const money::LineFigures& row :
                money::lineFigures(figureLines, money::saleDiscountCents(basket, lines))) {
                excl += row.exclCents;
                vat += row.vatCents;
                incl += row.inclCents;
            }
            // The rows are made without the tip, so it is added to incl and excl here, but not to
            // the VAT.
            QVERIFY2(incl + tip == sale.inclCents && vat == sale.vatCents && excl + tip == sale.exclCents,
                qPrintable(where));
        }
    }

    // The cases the shop met: 5.50 and 10.00 less 10 %, then 5 % off the sale (0.775 is 0.78); a
    // customer's 5 % on 28.50 (1.425 is 1.43); a weighed line whose discount is half cents.
    void discountsAreWholeCentsEverywhere_data()
    {
        QTest::addColumn<GivenSale>("sale");
        QTest::addColumn<QString>("sells");
        QTest::addColumn<QString>("saleDiscount");
        QTest::addColumn<QString>("discountRow");
        QTest::addColumn<QString>("total");
        // A line is given as price in cents, rate, thousandths, kind and amount. The 5 % is taken
        // from the value before line discounts, 5.50 + 10.00 = 15.50, which gives 0.775 and so
        // 0.78. The total is 14.50 - 0.78 = 13.72.
        GivenSale two {{{550, 15}, {1000, 15, 1000, GivenLine::percentage, 1000}}, GivenLine::percentage, 500};
        QTest::newRow("a line discount, then 5 % off the sale") << two << "5.50 9.00"
                                                                << "0.78"
                                                                << "-1.78"
                                                                << "13.72";
        // The discount is rounded first and the price follows from it: 28.50 - 1.43 = 27.07.
        // Rounding 27.075 by itself could give 27.08, and price and discount would no longer add
        // up to 28.50.
        QTest::newRow("a 5 % trade discount on 28.50")
            << GivenSale {{{2850, 15, 1000, GivenLine::percentage, 500}}} << "27.07"
            << "0.00"
            << "-1.43"
            << "27.07";
        // The discount is rounded per piece, so two pieces take off 2 * 1.43 = 2.86 and not 5 % of
        // 57.00, which is 2.85. The tip is 10 % of the 54.14 charged, 5.41, which makes 59.55.
        QTest::newRow("two of them and a 10 % tip")
            << GivenSale {{{2850, 15, 2000, GivenLine::percentage, 500}}, GivenLine::none, 0, 10} << "27.07"
            << "0.00"
            << "-2.86"
            << "59.55";
        // 5 % of 3.33 is 0.1665: 0.17 off, 3.16 a kilo; 1.5 kg charge 4.74 and take 0.26 off.
        QTest::newRow("5 % on 1.5 kg at 3.33") << GivenSale {{{333, 0, 1500, GivenLine::percentage, 500}}} << "3.16"
                                               << "0.00"
                                               << "-0.26"
                                               << "4.74";
        // 9.99 + 10.00 - 3.33 = 16.66. The discount row adds the one cent taken off the second
        // line to the 3.33.
        QTest::newRow("a value off the sale over two rates")
            << GivenSale {{{999, 15}, {1001, 0, 1000, GivenLine::value, 1}}, GivenLine::value, 333} << "9.99 10.00"
            << "3.33"
            << "-3.34"
            << "16.66";
    }

    void discountsAreWholeCentsEverywhere()
    {
        QFETCH(GivenSale, sale);
        SaleFixture f;
        LogoFetcher logos;
        QString failed;
        // The result is the completed basket, or null with the reason in `failed`, so it must be
        // checked before it is used below.
        const auto sold = sellAndCheck(f, logos, sale, &failed);
        QVERIFY2(sold, qPrintable(failed));
        QStringList sells;
        for (const auto& line : f.baskets().linesOf(*sold))
            sells << money::text(c(line->sell));
        QTEST(sells.join(QLatin1Char(' ')), "sells");
        // The basket is completed by now and stores the discount total, so the sale's own part has
        // to be worked out with the help of its lines.
        QTEST(money::text(money::saleDiscountCents(*sold, f.baskets().linesOf(*sold))), "saleDiscount");
        // The row is compared as shown, with its minus sign; the stored amount itself is positive.
        QTEST(QStringLiteral("-") + money::text(c(sold->discount)), "discountRow");
        QTEST(money::text(c(sold->incl)), "total");
    }

    // Random baskets as cashiers make them (percentage, value and typed-price line discounts,
    // weighed quantities, mixed rates with zero, a sale discount, a tip) against the reference: the
    // basket record, the panel's rows, the tax invoice's rows and the stand-in's copy agree to the
    // cent, and each one's rows add up to its total.
    void randomBasketsAgreeToTheCentEverywhere()
    {
        QRandomGenerator random(20261224);
        const double rates[] = {0, 7.5, 14, 15, 15, 15};
        // One fixture serves all rounds, so baskets pile up in it. The line guids stay distinct
        // because each begins with its basket's guid.
        SaleFixture f;
        LogoFetcher logos;
        for (int round = 0; round < 150; ++round) {
            GivenSale sale;
            const int count = 1 + random.bounded(5);
            for (int i = 0; i < count; ++i) {
                GivenLine line;
                line.priceCents = 1 + random.bounded(50000);
                line.rate = rates[random.bounded(6)];
                line.thousandths = random.bounded(3) == 0 ? random.bounded(1, 3000) : 1000 * random.bounded(1, 5);
                // The kind is drawn by its number, so renumbering the enum changes what these
                // rounds cover.
                line.kind = GivenLine::Kind(random.bounded(4));
                if (line.kind == GivenLine::percentage)
                    line.amount = random.bounded(2) == 0 ? 500 * random.bounded(1, 10) : random.bounded(1, 10000);
                else if (line.kind != GivenLine::none)
                    line.amount = random.bounded(qint64(0), line.priceCents + 1);
                sale.lines.push_back(line);
            }
            sale.saleKind = GivenLine::Kind(random.bounded(3));
            if (sale.saleKind == GivenLine::percentage) {
                sale.saleAmount = random.bounded(2) == 0 ? 500 * random.bounded(1, 6) : random.bounded(1, 5000);
            } else if (sale.saleKind == GivenLine::value) {
                // The reference is worked out once without a sale discount, to learn what the
                // lines charge. That caps the value drawn, so the discount can take everything but
                // not more.
                const Reference before = referenceOf(GivenSale {sale.lines});
                sale.saleAmount = random.bounded(qint64(0), before.total + 1);
            }
            sale.tipPercent = random.bounded(3) == 0 ? random.bounded(1, 20) : 0;
            QString failed;
            QVERIFY2(
                sellAndCheck(f, logos, sale, &failed), qPrintable(QStringLiteral("round %1: ").arg(round) + failed));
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
        // 10 % of 149.00 is 14.90, the same sale as the first row of the figures test, this time
        // through the panel and the basket record.
        QVERIFY(model.applyDiscountText(QStringLiteral("10"), DiscountMode::percentage));
        model.storeRoundedTotals();
        QCOMPARE(money::text(c(basket->incl)), QStringLiteral("134.10"));
        QCOMPARE(money::text(c(basket->vat)), QStringLiteral("17.49"));
        QCOMPARE(money::text(c(basket->excl)), QStringLiteral("116.61"));
        // The pay screen's rows: Subtotal - Discount + VAT = Total.
        const qint64 subtotal = money::subtotalRowCents(
            c(basket->incl), c(basket->vat), c(basket->tip), money::cents(model.discountTotal()));
        // There is no tip in this sale, so the sum leaves it out: 131.51 - 14.90 + 17.49 = 134.10.
        QCOMPARE(subtotal - money::cents(model.discountTotal()) + c(basket->vat), c(basket->incl));
    }

    void refundOfChangedLines_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("change"); // "qty" one item fewer on the first line, "delete" the second line
        QTest::addColumn<QString>("payout");
        // Of 2 x 50.00 one piece stays in the refund: 50.00 less 10 % is 45.00. Keeping the sale's
        // original discount of 10.00 would pay out 40.00.
        QTest::newRow("2 x 50 at 10 %, one back") << 10.0 << "qty"
                                                  << "-45.00";
        // Each line took 50.00 less 60 %, so the one that stays pays 20.00. The sale's full
        // discount of 60.00 would exceed that line.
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
        // Changing the quantity needs one line with two pieces; the other cases need two lines of
        // one piece.
        const bool twoLines = change != QLatin1String("qty");
        addLine(f, sale, "a", 50, twoLines ? 1 : 2, 15, 1);
        if (twoLines)
            addLine(f, sale, "b", 50, 1, 15, 2);
        {
            // This panel lives in its own block, so it is gone before the sale is completed and
            // another panel takes up the refund.
            BasketPanelModel model(f.baskets());
            model.setBasket(sale);
            QVERIFY(model.applyDiscountText(QString::number(percent), DiscountMode::percentage));
            model.storeRoundedTotals();
        }
        // The sale is completed and saved before it is refunded. This also takes it out of the
        // open baskets, among which the refund is looked up next.
        sale->status = 3;
        sale->save();
        QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, f.baskets().linesOf(*sale))));
        auto refund = f.baskets().mostRecentOpenBasket();
        QVERIFY(refund && refund->originalGuid == sale->guid);
        // Before anything is changed, the refund is the whole sale with its sign turned.
        QCOMPARE(c(refund->incl), -c(sale->incl));
        BasketPanelModel model(f.baskets());
        model.setBasket(refund);
        const auto lines = f.baskets().linesOf(*refund);
        if (change == QLatin1String("qty")) {
            BasketLineUpdate update;
            // Quantities in a refund are negative: going from -2 to -1 means that one piece fewer
            // comes back.
            update.newQty = -1.0;
            QVERIFY(awaitTask(f.baskets().updateBasketLine(refund, lines.front(), update)));
        } else if (change == QLatin1String("delete")) {
            awaitTask(f.baskets().deleteBasketLine(lines.back()));
        }
        QTEST(money::text(money::cents(model.calculateTotal())), "payout");
        // storeRoundedTotals is not called for the refund in this test, so the record must have
        // followed the change without it.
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
        // No panel writes the totals in this test, so the sale's total is entered by hand: 2 *
        // 15.00.
        sale->incl = 30.0;
        sale->status = 3;
        sale->save();
        QVERIFY(awaitTask(f.baskets().refundBasket(f.context(), sale, f.baskets().linesOf(*sale))));
        auto refund = f.baskets().mostRecentOpenBasket();
        QVERIFY(refund);
        // The spy only counts signals sent after it was made, so it has to stand before the first
        // attempt.
        QSignalSpy refused(&f.baskets(), &BasketBloc::inputRefused);
        awaitTask(f.baskets().addOrUpdateBasketLine(refund, f.product("tea", 10.0), 1));
        // Water was part of the sale, but adding it this way is refused as well, and the line must
        // stay at -2.
        awaitTask(f.baskets().addOrUpdateBasketLine(refund, water, 1));
        auto lines = f.baskets().linesOf(*refund);
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines.front()->qty, std::optional(-2.0));
        BasketLineUpdate price;
        price.sell = 1.0;
        QVERIFY(!awaitTask(f.baskets().updateBasketLine(refund, lines.front(), price)));
        BasketLineUpdate more;
        // Two were sold, so taking back three is more than the sale had.
        more.newQty = -3.0;
        QVERIFY(!awaitTask(f.baskets().updateBasketLine(refund, lines.front(), more)));
        QCOMPARE(lines.front()->sell, std::optional(15.0));
        QCOMPARE(lines.front()->qty, std::optional(-2.0));
        // One signal for each attempt: the two products, the price and the quantity.
        QCOMPARE(refused.count(), 4);
    }

    // Over random sales with mixed rates, sale discounts and tips: the refund of every line pays
    // out exactly the sale, with its VAT; one of fewer lines pays what those lines took, to a cent.
    void aRefundPaysOutExactlyTheSale()
    {
        QRandomGenerator random(55201219);
        const double rates[] = {0, 15, 15, 14};
        for (int round = 0; round < 60; ++round) {
            // Each round has a fixture of its own, so the most recent open basket found below can
            // only be this round's refund.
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
                // From 0 to 89.99 %, so part of the sale is always charged.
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
            // Holds before the panel stores anything for the refund: the amounts are those that
            // refundBasket and setting the basket on the panel leave.
            QVERIFY2(c(refund->incl) == -c(sale->incl), qPrintable(where));
            QVERIFY2(c(refund->vat) == -c(sale->vat), qPrintable(where));

            qint64 sold = 0;
            // What the lines come to before sale discount and tip. It is at least one cent, as
            // prices start at 0.01 and quantities at 1, so the division below is sound.
            for (const auto& line : f.baskets().linesOf(*sale))
                sold += money::lineInclCents(*line);
            auto lines = f.baskets().linesOf(*refund);
            // With a single line, deleting it would leave nothing to compare.
            if (lines.size() > 1) {
                awaitTask(f.baskets().deleteBasketLine(lines.back()));
                qint64 kept = 0;
                // The lines of a refund are negative, so subtracting them makes `kept` a positive
                // amount.
                for (const auto& line : f.baskets().linesOf(*refund))
                    kept -= money::lineInclCents(*line);
                // Discount and tip were both typed as percentages, so the kept lines' part of the
                // payment equals their part of the gross. Of 100.00 sold for 90.00, lines worth
                // 60.00 pay back 54.00.
                const long double paid = static_cast<long double>(c(sale->incl)) * kept / sold;
                QVERIFY2(std::fabs(static_cast<double>(-c(refund->incl) - paid)) <= 1.0,
                    qPrintable(where + QStringLiteral(": %1 for %2").arg(c(refund->incl)).arg(double(paid))));
                QVERIFY2(c(refund->excl) + c(refund->vat) == c(refund->incl), qPrintable(where));
            }
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSaleFigures)
#include "test_sale_figures.moc"
