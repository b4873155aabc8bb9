// Random sales rung up at the real till as a cashier rings them (line discounts and a sale
// discount typed with a decimal comma, half cents among them, a tip, cash with change, cash and
// card split), one refunded in full, against a reference in whole cents written here: the till's
// panel, the pay screen's rows, the printed slip, the tax invoice, the sale page, the stand-in's
// records, the Sales Summary, the Audit and the cash-up state the same cents, and each one's rows
// add up to its total.

#include "../pdfs/pdf_readers.h"
#include "till_money_helpers.h"

#include "app/main_screen.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/payment_writes.h"
#include "components/v_toast_service.h"
#include "flows/reports/report_utility.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/payments/payment_documents.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/sales/reports_sales_manage_screen.h"
#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_summary_screen.h"
#include "screens/reports/sales/v_basket_card.h"
#include "support/sale_reference.h"

#include <QRandomGenerator>
#include <QRegularExpression>

using namespace e2e;
using namespace sale_reference;

namespace {

// One product of the random range. The same figures go into the backend's records and into the
// reference, so the till and the reference start from one price and one rate.
struct Goods
{
    QString guid;
    QString name;
    QString barcode;
    // Whole cents; money::amount turns it into the decimal figure the product record carries.
    qint64 priceCents;
    // VAT in percent, 15.0 or 0.0 here, unlike the discounts below, which are held in hundredths
    // of a percent.
    double rate;
};

// A percentage as the shop's keyboard types it: "12,5" for 12.50 %.
QString typedPercent(qint64 hundredths)
{
    // The remainder is padded to two digits, so that 1205 becomes "12,05" and not "12,5". Then
    // needless zeros go, as a person would leave them out: 1250 gives "12,5", 333 stays "3,33".
    QString text = QString::number(hundredths / 100) + QLatin1Char(',')
        + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    // The comma stops this loop, which keeps the zeros of the whole part: 1000 goes from "10,00"
    // to "10," and then to "10", never to "1".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text;
}

// An amount as the shop's keyboard types it: "12,50".
QString typedAmount(qint64 cents)
{
    return money::text(cents).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The money after `label` in a text where it stands as "label 12.34" (any run of blanks and "=").
std::optional<qint64> amountAfter(const QString& text, const QString& label)
{
    // The label is escaped because labels such as "Total Incl." hold a dot. Only blanks, "=" and
    // ":" may stand between label and amount, so "Total" does not match at "Total VAT 1.50". The
    // first match in the text counts.
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral("[ =:]*(-?[\\d,]+\\.\\d\\d)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return money::cents(match.captured(1).remove(QLatin1Char(',')).toDouble());
}

// One finished sale with what the reference says of it. The basket is shared, not copied, so a
// later change such as the void's status is seen through it. cashCents and cardCents together make
// want.total, and a cardCents of 0 marks a sale paid in cash alone.
struct Sold
{
    std::shared_ptr<Basket> basket;
    Reference want;
    qint64 cashCents = 0; // into the drawer, change taken off
    qint64 cardCents = 0;
    QList<qint64> lineIncl;
};

// The tender amount field of a method: clicked, emptied with Backspace, the amount typed, left by Tab.
bool typeTender(TillPaymentScreen* payment, const QString& method, qint64 cents)
{
    // The checks run in this order so that a missing field gives false before it is used. The
    // typing calls name no field, so emptying this one has to come first to put the keyboard
    // there.
    VTextFieldCurrency* field = payment->amountField(method);
    if (!field || !waitUntil([&] { return field->isVisible(); }, 5000) || !emptyAsAPersonDoes(field))
        return false;
    return person::type(typedAmount(cents)) && person::pressKey(Qt::Key_Tab);
}

// Clicks the tile whose method has exactly this name. Tiles without a method are passed over, and
// false means no tile matched or the click failed.
bool chooseMethod(TillPaymentScreen* payment, const QString& method)
{
    for (PaymentMethodTile* tile : payment->tiles()) {
        if (tile->method() && tile->method()->name == method)
            return person::click(tile);
    }
    return false;
}

} // namespace

class TestMoneyEverywhere : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One long test, because the refund, the void, the reports and the cash-up are all judged
    // against the sales rung up in its first part.
    void randomSalesReadTheSameEverywhere();
};

void TestMoneyEverywhere::randomSalesReadTheSameEverywhere()
{
    SaleWorld world;
    // The fixed seed gives the same sales on each run, so a failure can be repeated. Adding,
    // removing or reordering a draw changes every sale after it.
    QRandomGenerator random(20261225);
    std::vector<Goods> goods;
    // The price is 101 to 40000 cents with the lowest bit set, so always odd, from 1.01 to 400.01.
    // Goods 2 and 5 are zero-rated, the other six carry 15 %.
    for (int i = 0; i < 8; ++i) {
        // Odd cents and a zero-rated line now and then, so that percentages leave half cents.
        Goods g {QStringLiteral("money-goods-%1").arg(i), QStringLiteral("Goods %1").arg(QChar(u'A' + i)),
            QStringLiteral("60012340%1").arg(500 + i), (101 + random.bounded(39900)) | 1, i % 3 == 2 ? 0.0 : 15.0};
        const std::string guid = g.guid.toStdString();
        world.backend->addRecord(QStringLiteral("/products"),
            {{"guid", guid}, {"cguid", "demo-company-0001"}, {"name", g.name.toStdString()},
                {"sku", "MONEY-" + std::to_string(i)}, {"cost", 0.5}, {"sell", money::amount(g.priceCents)},
                {"markup", 0}, {"vat", g.rate}, {"type", 1}, {"live", 1}, {"is_physical", 1}, {"print_label", 0},
                {"favourite", 0}, {"unit", "each"}, {"category_id", "demo-category-bakery"}});
        // The barcode is a record of its own, tied to its product by pguid; the scans below use
        // it.
        world.backend->addRecord(QStringLiteral("/barcodes"),
            {{"guid", guid + "-barcode"}, {"cguid", "demo-company-0001"}, {"sguid", "demo-site-0001"}, {"pguid", guid},
                {"barcode", g.barcode.toStdString()}});
        goods.push_back(g);
    }
    QVERIFY(world.signInToTheTill());
    VTillBasket* panel = world.till()->basketPanel();

    std::vector<Sold> sold;
    // Hundredths of a percent: 1250 is 12.50 %. On 101 cents that is 12.625 cents, the kind of
    // fraction that has to be rounded the same way everywhere.
    const qint64 percents[] = {250, 500, 750, 1000, 1250, 1550, 333};
    for (int round = 0; round < 10; ++round) {
        const QString where = QStringLiteral("sale %1").arg(round);
        GivenSale sale;
        std::vector<size_t> picked;
        const int count = 1 + random.bounded(3);
        // Goods already picked are drawn again, so the one to three lines are different products.
        // The test needs that: it expects one row per scan and later finds a line on the slip by
        // its name.
        while (int(picked.size()) < count) {
            const size_t i = random.bounded(int(goods.size()));
            if (std::find(picked.begin(), picked.end(), i) == picked.end())
                picked.push_back(i);
        }
        // Scanning and filling the reference in the same order lets one index stand for the
        // panel's row, the basket's line and the reference's line.
        for (size_t i : picked) {
            QVERIFY2(world.scan(goods[i].barcode), qPrintable(where));
            sale.lines.push_back(GivenLine {goods[i].priceCents, goods[i].rate});
        }
        QTRY_COMPARE(panel->rows().size(), count);
        for (int l = 0; l < count; ++l) {
            if (random.bounded(2) == 0)
                continue;
            const qint64 percent = percents[random.bounded(7)];
            BasketProduct* row = panel->rows().at(l);
            // The discount field is reached through the expanded row, and the test waits until it
            // is visible before typing.
            row->setExpanded(true);
            auto* field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
            QVERIFY(field);
            QTRY_VERIFY(field->isVisible());
            QVERIFY(emptyAsAPersonDoes(field));
            QVERIFY(person::type(typedPercent(percent)));
            QVERIFY(person::pressKey(Qt::Key_Return));
            const auto line = world.lines().at(l);
            // money::cents on a percentage gives hundredths, so 12.5 reads as 1250. Waiting here
            // shows that the decimal comma was understood and the value has reached the basket
            // before the reference counts on it.
            QTRY_VERIFY2(money::cents(line->discountPercentage) == percent, qPrintable(where));
            sale.lines[l].kind = GivenLine::percentage;
            sale.lines[l].amount = percent;
            row->setExpanded(false);
        }
        // The till offers a sale discount only while the first line has none of its own.
        if (random.bounded(2) == 0 && sale.lines.front().kind == GivenLine::none) {
            // Only the first line has to be without a discount, so a sale can have both a discount
            // on a later line and one on the whole sale.
            sale.saleKind = GivenLine::percentage;
            sale.saleAmount = percents[random.bounded(7)];
            QVERIFY2(giveSaleDiscount(world, typedPercent(sale.saleAmount)), qPrintable(where));
        }
        if (random.bounded(3) == 0) {
            // A whole percentage, 5, 10 or 15, not hundredths as the discounts are.
            sale.tipPercent = 5 + 5 * random.bounded(3);
            panel->setTipText(QString::number(sale.tipPercent));
        }
        // The reference is worked out from the given prices, rates, discounts and tip alone, never
        // from a figure the till has shown. The comparison after it waits for the panel to catch
        // up.
        const Reference want = referenceOf(sale);
        QTRY_COMPARE(panel->totalLabel()->text(), money::text(want.total));

        Sold entry;
        // Kept before paying, since world.basket() gives the current basket and will later be the
        // refund's.
        entry.basket = world.basket();
        entry.want = want;
        for (qint64 incl : want.incl)
            entry.lineIncl << incl;

        TillPaymentScreen* payment = world.openPayment();
        QVERIFY(payment);
        // The pay screen's rows: Subtotal - Discount + Tip + VAT = Total, each the reference's.
        const QStringList rows = payment->summaryLines();
        const QString shown = rows.join(QLatin1Char('|'));
        const qint64 discountRow = want.saleDiscount + want.lineDiscounts;
        // What the lines came to before discounts, VAT included. A line with incl 103.50, discount
        // 11.50 and VAT 13.50 gives a Subtotal of 115.00 - 13.50 = 101.50, and 101.50 - 11.50 +
        // 13.50 is 103.50 again.
        qint64 before = 0;
        for (size_t i = 0; i < sale.lines.size(); ++i)
            before += want.incl[i] + want.discount[i];
        QVERIFY2(rows.contains(QStringLiteral("Total ") + money::text(want.total)), qPrintable(shown));
        QVERIFY2(rows.contains(QStringLiteral("VAT ") + money::text(want.vat)), qPrintable(shown));
        QVERIFY2(rows.contains(QStringLiteral("Subtotal ") + money::text(before - want.vat)), qPrintable(shown));
        if (discountRow != 0)
            QVERIFY2(rows.contains(QStringLiteral("Discount -") + money::text(discountRow)), qPrintable(shown));

        // Cash with change, or cash and the rest by card.
        const int jobs = int(world.printer().jobs().size());
        // A split needs a total of at least 2.00: the upper bound of the draw below is exclusive,
        // so 1.99 would leave no cash amount to choose. Smaller totals are paid in cash.
        if (random.bounded(2) == 0 || want.total < 200) {
            // The next multiple of 10.00 strictly above the total, so there is always change:
            // 12345 is paid with 13000, and 4000 with 5000.
            const qint64 offered = (want.total / 1000 + 1) * 1000;
            QVERIFY(chooseMethod(payment, QStringLiteral("Cash")));
            QVERIFY(typeTender(payment, QStringLiteral("Cash"), offered));
            // The total and not the amount offered, because the change leaves the drawer again.
            entry.cashCents = want.total;
        } else {
            // Whole hundreds of cents, from 1.00 up to one step short of the total's own. For
            // 12345 that is 1.00 to 122.00, so the card is left with at least 1.00.
            const qint64 cash = 100 * random.bounded(1, int(want.total / 100));
            QVERIFY(chooseMethod(payment, QStringLiteral("Cash")));
            QVERIFY(typeTender(payment, QStringLiteral("Cash"), cash));
            QVERIFY(chooseMethod(payment, QStringLiteral("PAX")));
            entry.cashCents = cash;
            entry.cardCents = want.total - cash;
            QVERIFY2(typeTender(payment, QStringLiteral("PAX"), entry.cardCents), qPrintable(where));
        }
        TillPaymentCompleteScreen* complete = world.complete(payment, 20000);
        QVERIFY2(complete, qPrintable(where + QStringLiteral(": ") + tenderList(*entry.basket->guid)));
        // jobs was counted before the payment, so a higher count means this sale has printed
        // something.
        QTRY_VERIFY_WITH_TIMEOUT(int(world.printer().jobs().size()) > jobs, 15000);
        QVERIFY(world.done(complete, entry.basket));

        // The slip: each line at its price, the totals, the saving.
        QString slip;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Only jobs printed since the payment are read, and "Total Incl." tells the slip
                // from other prints. The loop runs from the newest back without stopping, so the
                // oldest matching one is kept.
                for (int j = int(world.printer().jobs().size()) - 1; j >= jobs; --j) {
                    const QString text = PrinterSim::renderText(world.printer().jobs().at(j));
                    if (text.contains(QLatin1String("Total Incl.")))
                        slip = text;
                }
                return !slip.isEmpty();
            }(),
            10000);
        // A label that is not found gives an empty optional, which differs from any amount, so a
        // missing row fails even where zero is expected.
        QCOMPARE(amountAfter(slip, QStringLiteral("Total Incl.")), std::optional(want.total));
        QCOMPARE(amountAfter(slip, QStringLiteral("Total VAT")), std::optional(want.vat));
        QCOMPARE(amountAfter(slip, QStringLiteral("Total Excl.")), std::optional(want.total - want.vat));
        // The price on the slip is the line's amount after its discount, looked up by the
        // product's name.
        for (size_t i = 0; i < picked.size(); ++i) {
            const auto price = amountAfter(slip, goods[picked[i]].name);
            QVERIFY2(price == std::optional(want.incl[i]), qPrintable(slip));
        }
        if (discountRow != 0)
            QVERIFY2(amountAfter(slip, QStringLiteral("Total Saving")) == std::optional(discountRow), qPrintable(slip));

        // The tax invoice: its rows' excl, VAT and incl add up to the TOTAL row, the reference's.
        const QByteArray pdf = awaitTask(paymentDocuments().taxInvoiceBytes(*entry.basket));
        const QString invoice = pdf_readers::squeezed(pdf_readers::PdfFile(pdf).text());
        static const QRegularExpression totalRow(QStringLiteral("TOTAL (-?[\\d.]+) (-?[\\d.]+)"));
        // The first captured amount is the row's excl, the second its VAT.
        const auto total = totalRow.match(invoice);
        QVERIFY2(total.hasMatch(), qPrintable(invoice));
        // Its excl holds the tip, which carries no VAT.
        QVERIFY2(money::cents(total.captured(1).toDouble()) == want.total - want.vat, qPrintable(invoice));
        QVERIFY2(money::cents(total.captured(2).toDouble()) == want.vat, qPrintable(invoice));

        // The sale page.
        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), entry.basket);
        QVERIFY(detail);
        QTRY_VERIFY(detail && detail->areLinesRead() && !detail->summaryRows().isEmpty());
        // The bar is not among the characters amountAfter skips, so a label in one row cannot pick
        // up the amount of the next.
        const QString page = detail->summaryRows().join(QLatin1Char('|'));
        QVERIFY2(amountAfter(page, QStringLiteral("Total")) == std::optional(want.total), qPrintable(page));
        QVERIFY2(amountAfter(page, QStringLiteral("VAT")) == std::optional(want.vat), qPrintable(page));
        detail->close_();
        // The page must be gone before the next round scans, or before the refund starts.
        QTRY_VERIFY(!SaleDetailScreen::shownOver(world.window()));
        sold.push_back(entry);
    }

    // One cash sale refunded in full: the same cents with the other sign.
    auto refunded = std::find_if(sold.begin(), sold.end(), [](const Sold& s) { return s.cardCents == 0; });
    // sold takes no more entries from here on, so this iterator stays valid and a sale can be
    // recognised by its address further down.
    QVERIFY(refunded != sold.end());
    QVERIFY(openRefund(world, refunded->basket));
    // The refund is a basket of its own; the sale's basket stays in its Sold entry.
    const auto refund = world.basket();
    QTRY_COMPARE(panel->totalLabel()->text(), money::text(-refunded->want.total));
    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed), qPrintable(failed));
    QCOMPARE(money::cents(refund->incl), -refunded->want.total);
    QCOMPARE(money::cents(refund->vat), -refunded->want.vat);
    QCOMPARE(tenderSum(*refund->guid), -refunded->want.total);

    // Another cash sale voided from its page: it counts nothing anywhere after.
    auto voided
        = std::find_if(sold.begin(), sold.end(), [&](const Sold& s) { return s.cardCents == 0 && &s != &*refunded; });
    // Two sales paid in cash alone are needed, one to refund and one to void. The seed decides
    // whether the draws give them, so this can fail after a change to the draws.
    QVERIFY(voided != sold.end());
    {
        QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(world.till(), voided->basket);
        QVERIFY(detail);
        QTRY_VERIFY(detail && detail->actionNames().contains(QStringLiteral("Void")));
        detail->runAction(QStringLiteral("Void"));
        TillDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = TillDialog::topOf(world.till())) != nullptr);
        QVERIFY(person::press(confirm, QStringLiteral("Void")));
        TillDialog* question = nullptr;
        // Two dialogs follow each other. Without the comparison, the wait could end on the first
        // one while it is still on top, and the press would look for its button there.
        QTRY_VERIFY((question = TillDialog::topOf(world.till())) && question != confirm);
        QVERIFY(person::press(question, QStringLiteral("No, discard items")));
        QTRY_COMPARE(voided->basket->status, std::optional<qint64>(4));
        QTRY_VERIFY(detail);
        for (const char* row : {"VAT: 0.00", "Total: 0.00"})
            QTRY_VERIFY2(detail && detail->summaryRows().contains(QLatin1String(row)),
                qPrintable(detail->summaryRows().join('|')));
        detail->close_();
        QTRY_VERIFY(!SaleDetailScreen::shownOver(world.window()));
    }
    QCOMPARE(tenderSum(*voided->basket->guid), 0);

    // The stand-in holds each sale's figures, lines and tenders as the reference has them.
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
    // Running sums in cents over the sales, which the reports and the cash-up must match at the
    // end.
    qint64 excl = 0, vat = 0, incl = 0, tips = 0, cash = 0, card = 0;
    for (const Sold& s : sold) {
        const QString guid = *s.basket->guid;
        // Records arrive some time after the till is done, so the basket is waited for before it
        // is read, and its lines are waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, guid), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).lines, int(s.lineIncl.size()), 15000);
        const auto held = *heldBasket(world, guid);
        // A void's record keeps what the sale's excl and VAT were; its total is nothing.
        const bool isVoid = &s == &*voided;
        QCOMPARE(money::cents(jsonText(held, "incl").toDouble()), isVoid ? 0 : s.want.total);
        QCOMPARE(money::cents(jsonText(held, "vat").toDouble()), s.want.vat);
        QCOMPARE(money::cents(jsonText(held, "excl").toDouble()), s.want.total - s.want.vat);
        if (!isVoid)
            QCOMPARE(money::cents(jsonText(held, "discount").toDouble()), s.want.saleDiscount + s.want.lineDiscounts);
        // A void's reversals may still be on their way.
        const auto tendered = [&] {
            // Deleted tenders are left out and negative ones reduce the sum, so a voided sale may
            // reach 0 by either way. The records are read afresh on each try.
            qint64 sum = 0;
            for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
                if (jsonText(record, "basket_guid") == guid && jsonText(record, "deleted_at").isEmpty())
                    sum += money::cents(jsonText(record, "amount").toDouble());
            }
            return sum;
        };
        QTRY_COMPARE_WITH_TIMEOUT(tendered(), isVoid ? 0 : s.want.total, 15000);
        excl += s.want.total - s.want.vat;
        vat += s.want.vat;
        incl += s.want.total;
        tips += s.want.tip;
        cash += s.cashCents;
        card += s.cardCents;
    }
    // The refund is not in sold, so its negative figures are allowed for by taking the refunded
    // sale out: 100.00 and -100.00 leave nothing. The voided sale counts nothing either. Both were
    // paid in cash alone, so the card's sum stays as it is.
    for (const Sold* out : {&*refunded, &*voided}) {
        excl -= out->want.total - out->want.vat;
        vat -= out->want.vat;
        incl -= out->want.total;
        tips -= out->want.tip;
        cash -= out->want.total;
    }
    QTRY_COMPARE_WITH_TIMEOUT(world.held(*voided->basket->guid).status, QStringLiteral("4"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *refund->guid), 15000);

    // The Sales Summary's total row and each sale's Audit card.
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    // The fourth index has to lead to the reports; if the tabs change, the cast below gives null
    // and the test stops there.
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    auto* section = qobject_cast<ReportsSalesManageScreen*>(hub->content());
    QVERIFY(section);
    auto* summary = qobject_cast<SalesSummaryScreen*>(section->reportScreen());
    QVERIFY(summary);
    // hasLoadedOnce is asked too, because isLoading is also false before the loading has begun.
    QTRY_VERIFY_WITH_TIMEOUT(summary->hasLoadedOnce() && !summary->isLoading() && summary->table(), 15000);
    const QStringList totals = summary->table()->rowTexts(summary->table()->reportModel()->rowCount() - 1);
    QCOMPARE(totals.at(0), QStringLiteral("Total"));
    // The report counts what was sold: a tip is no sale.
    QCOMPARE(totals.at(4), money::text(excl - tips));
    // VAT needs no tip taken off, as a tip carries none. The columns still add up: (excl - tips) +
    // vat = incl - tips.
    QCOMPARE(totals.at(5), money::text(vat));
    QCOMPARE(totals.at(6), money::text(incl - tips));

    section->selectReport(QStringLiteral("Sales Audit"));
    SalesAuditScreen* audit = nullptr;
    // Choosing a report replaces the screen in the section, so the cast is tried until the new
    // screen is there. summary is not used after this point.
    QTRY_VERIFY((audit = qobject_cast<SalesAuditScreen*>(section->reportScreen())) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!audit->isLoading() && !audit->cardLists().isEmpty(), 15000);
    // The list builds a page of cards at a time, the next as it is scrolled to.
    VBasketCardList* list = audit->cardLists().first();
    QHash<QString, QStringList> cards;
    // Each call adds at most one page and rebuilds the map from the cards now on the screen; the
    // wait below repeats it until each sale but the voided one has its card.
    const auto allShown = [&] {
        if (!list->isComplete())
            list->addPage();
        cards.clear();
        for (QWidget* shownCard : audit->body()->findChildren<QWidget*>(QStringLiteral("basketCard"))) {
            QStringList labels;
            for (QLabel* label : shownCard->findChildren<QLabel*>())
                labels << label->text();
            // A card's first label is its key, and it is looked up by the sale's document number.
            cards.insert(labels.value(0), labels);
        }
        return std::all_of(sold.begin(), sold.end(), [&](const Sold& s) {
            return &s == &*voided || cards.contains(s.basket->documentNumber.value_or(QString()));
        });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(allShown(), qPrintable(QStringList(cards.keys()).join(' ')), 15000);
    for (const Sold& s : sold) {
        const QString number = s.basket->documentNumber.value_or(QString());
        const bool isVoid = &s == &*voided;
        // The voided sale may be missing from the list, but if its card is there it has to show
        // zeros.
        if (isVoid && !cards.contains(number))
            continue;
        const QStringList& labels = cards.value(number);
        QVERIFY2(labels.contains(QStringLiteral("VAT: ") + money::text(isVoid ? 0 : s.want.vat)),
            qPrintable(labels.join('|')));
        QVERIFY2(labels.contains(QStringLiteral("Total Incl.: ") + money::text(isVoid ? 0 : s.want.total)),
            qPrintable(labels.join('|')));
    }

    // The cash-up expects the drawer's cash and the card's takings.
    CashUpBloc& cashUps = service<CashUpBloc>();
    const CashUpStart start = awaitTask(cashUps.createCashUpBoilerplate(QStringLiteral("demo-user-owner"), 0));
    QVERIFY(start.cashUp);
    // The cash handed over as counted is the sum expected here, so the difference checked at the
    // end must be 0.
    awaitTask(cashUps.populateCashUpValues(start.cashUp, money::amount(cash)));
    // Lines with the same tender name are added up, and a tender without a name falls under the
    // empty key.
    QMap<QString, qint64> expected;
    for (const auto& line : cashUps.linesOf(start.cashUp->guid))
        expected[line->tenderName.value_or(QString())] += money::cents(line->calculated);
    QCOMPARE(expected.value(QStringLiteral("Cash")), cash);
    QCOMPARE(expected.value(QStringLiteral("PAX")), card);
    QCOMPARE(money::cents(start.cashUp->difference), 0);
}

// Supplies main for this test program. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestMoneyEverywhere)
#include "test_money_everywhere.moc"
