// Refunds on the whole application: a discounted, tipped or split sale paid back at the till, what
// the payment-complete screen says, what the store books and what the stand-in and the card
// service receive.

#include "till_money_helpers.h"

#include "components/v_toast_service.h"
#include "screens/history/sale_detail_screen.h"

using namespace e2e;

namespace {

// The money rows of a printed receipt (items, "Discount", "Tip") against its TOTAL, in cents; empty
// when they add up.
QString slipRowsMiss(const QString& slip)
{
    static const QRegularExpression moneyRow(QStringLiteral("^(.+?)\\s{2,}(-?\\d+\\.\\d\\d)$"));
    qint64 rows = 0;
    std::optional<qint64> total;
    bool inItems = false;
    for (const QString& raw : slip.split(QLatin1Char('\n'))) {
        // As the paper shows it: without the marks of double size and bold.
        const QString line = QString(raw).remove(QStringLiteral("[2x]")).remove(QLatin1Char('*')).trimmed();
        if (line.startsWith(QLatin1String("TOTAL"))) {
            total = money::parseCents(line.section(QLatin1Char(' '), -1));
            break;
        }
        // The items start after the rule under the header (and the customer, when there is one).
        if (line.startsWith(QLatin1String("Cashier:")))
            inItems = true;
        const auto match = moneyRow.match(line);
        if (inItems && match.hasMatch())
            rows += money::parseCents(match.captured(2));
    }
    if (total && *total == rows)
        return {};
    return QStringLiteral("rows %1, TOTAL %2 in\n%3").arg(money::text(rows), money::text(total.value_or(0)), slip);
}

// The summary rows ("Subtotal 13.24" or "Subtotal: 13.24") add up to their "Total" as they stand;
// empty when they do, else what they came to.
QString rowsMiss(const QStringList& lines)
{
    static const QStringList kAdded {"Subtotal", "Discount", "Tip", "VAT"};
    qint64 sum = 0;
    std::optional<qint64> total;
    for (const QString& line : lines) {
        const QString label = line.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(':'));
        const qint64 cents = money::parseCents(line.section(QLatin1Char(' '), -1));
        if (kAdded.contains(label))
            sum += cents;
        else if (label == QLatin1String("Total"))
            total = cents;
    }
    if (total && *total == sum)
        return {};
    return QStringLiteral("%1 come to %2").arg(lines.join(QStringLiteral(", ")), money::text(sum));
}

} // namespace

class TestTillRefunds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRefundPaysBackWhatTheSaleTook_data();
    void aRefundPaysBackWhatTheSaleTook();
    void aRefundOfACashAndCardSaleBooksWhatItPaidOut();
    void aSplitRefundShortOfItsTotalPaysNoChange_data();
    void aSplitRefundShortOfItsTotalPaysNoChange();
};

void TestTillRefunds::aRefundPaysBackWhatTheSaleTook_data()
{
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("total");
    // Two waters at 15.00: 30.00 before the discount and the tip.
    QTest::newRow("10 % off") << "10"
                              << "0"
                              << "27.00";
    QTest::newRow("a 10 % tip") << "0"
                                << "10"
                                << "33.00";
    QTest::newRow("10 % off and a 5 % tip") << "10"
                                            << "5"
                                            << "28.50";
}

void TestTillRefunds::aRefundPaysBackWhatTheSaleTook()
{
    QFETCH(QString, discount);
    QFETCH(QString, tip);
    QFETCH(QString, total);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("15.00"));
    world.till()->basketPanel()->model().applyDiscountText(QStringLiteral("0"), DiscountMode::percentage);
    const auto sold = world.basket();
    // The second water on the same line.
    world.till()->selectProduct(QStringLiteral("demo-product-water"));
    QTRY_COMPARE(world.lines().front()->qty, std::optional(2.0));
    world.till()->basketPanel()->setDiscountText(discount);
    world.till()->basketPanel()->setTipText(tip);
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), total);

    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed), qPrintable(failed));
    QCOMPARE(world.lastTitle, QStringLiteral("Sale Complete"));
    QCOMPARE(money::text(money::cents(sold->incl)), total);
    const QString saleSlip = PrinterSim::renderText(world.printer().jobs().last());
    QVERIFY2(slipRowsMiss(saleSlip).isEmpty(), qPrintable(slipRowsMiss(saleSlip)));

    QVERIFY(openRefund(world, sold));
    const auto refund = world.basket();
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("-") + total);
    {
        // The refund's pay screen: the discount it gives back is added, so that the rows add up.
        TillPaymentScreen* payment = world.openPayment();
        QVERIFY(payment);
        const QString missed = rowsMiss(payment->summaryLines());
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        if (discount != QLatin1String("0"))
            QVERIFY2(!payment->summaryLines().filter(QRegularExpression(QStringLiteral("^Discount \\d"))).isEmpty(),
                qPrintable(payment->summaryLines().join(QStringLiteral(", "))));
        QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
        const int jobsBefore = int(world.printer().jobs().size());
        TillPaymentCompleteScreen* complete = world.complete(payment);
        QVERIFY(complete);
        QCOMPARE(complete->titleText(), QStringLiteral("Refund Complete"));
        QTRY_VERIFY(int(world.printer().jobs().size()) > jobsBefore);
        QVERIFY(world.done(complete, refund));
    }
    // Its slip names the sale it credits, and its rows add up as the sale's do.
    const QString refundSlip = PrinterSim::renderText(world.printer().jobs().last());
    QVERIFY2(refundSlip.contains(QStringLiteral("Refund of ") + sold->documentNumber.value_or(QStringLiteral("?"))),
        qPrintable(refundSlip));
    QVERIFY2(slipRowsMiss(refundSlip).isEmpty(), qPrintable(slipRowsMiss(refundSlip)));
    QCOMPARE(money::cents(refund->incl), -money::cents(sold->incl));
    QCOMPARE(tenderList(*refund->guid), QStringLiteral("Cash -") + total);
    // The refund gives back the VAT the sale charged, and its detail shows it as the sale's shows its own.
    QVERIFY(money::cents(sold->vat) > 0);
    QCOMPARE(money::cents(refund->vat), -money::cents(sold->vat));
    for (const auto& [basket, vat] : {std::pair {sold, money::text(money::cents(sold->vat))},
             std::pair {refund, money::text(-money::cents(sold->vat))}}) {
        SaleDetailScreen* detail = SaleDetailScreen::open(world.till(), basket);
        QVERIFY(detail);
        QVERIFY2(
            detail->summaryRows().contains(QStringLiteral("VAT: ") + vat), qPrintable(detail->summaryRows().join('|')));
        const QString missed = rowsMiss(detail->summaryRows());
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        detail->close_();
    }

    // The backend holds the refund at the sale's total negated.
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *refund->guid), 10000);
    QCOMPARE(money::cents(std::optional(jsonText(*heldBasket(world, *refund->guid), "incl").toDouble())),
        -money::cents(sold->incl));
}

// Paid out as -50.00 cash and -25.00 on the card: exactly these two tenders, no change.
void TestTillRefunds::aRefundOfACashAndCardSaleBooksWhatItPaidOut()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    for (int i = 0; i < 5; ++i)
        QVERIFY(scanOneItem(world, QString::fromLatin1(kWaterBarcode)));
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("75.00"));
    const auto sold = world.basket();
    QString failed;
    QVERIFY2(world.pay({{"Cash", "50"}, {"PAX", ""}}, &failed), qPrintable(failed));
    QCOMPARE(tenderList(*sold->guid), QStringLiteral("Cash 50.00, PAX 25.00"));

    QVERIFY(openRefund(world, sold));
    const auto refund = world.basket();
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("-75.00"));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "-50"}, {"PAX", ""}}));
    QCOMPARE(payment->amountField(QStringLiteral("PAX"))->text(), QStringLiteral("-25.00"));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->titleText(), QStringLiteral("Refund Complete"));
    QCOMPARE(complete->amountText(), QStringLiteral("-75.00"));
    QCOMPARE(tenderList(*refund->guid), QStringLiteral("Cash -50.00, PAX -25.00"));
    QCOMPARE(tenderSum(*refund->guid), -7500);
    QCOMPARE(money::cents(refund->tenderChange), 0);
    QVERIFY(world.done(complete, refund));
    // "Done" keeps what the refund booked.
    QCOMPARE(tenderSum(*refund->guid), -7500);

    const auto auths = world.card().receivedOf(CardSim::Kind::auth);
    QCOMPARE(auths.size(), 2);
    // The card service is asked for the refund's 25.00.
    QCOMPARE(
        CardSim::field(auths[1].xml, QStringLiteral("AmountTotal")).remove(QLatin1Char('-')), QStringLiteral("2500"));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *refund->guid), QStringList({"Cash -50.0", "PAX -25.0"}), 10000);
}

namespace {

QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

PaymentMethodTile* tileOf(TillPaymentScreen* payment, const QString& name)
{
    for (PaymentMethodTile* tile : payment->tiles()) {
        if (tile->method() && tile->method()->name == name)
            return tile;
    }
    return nullptr;
}

} // namespace

void TestTillRefunds::aSplitRefundShortOfItsTotalPaysNoChange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shownBack");
    QTest::addColumn<QString>("rest");
    // A 75.00 sale paid 50.00 cash and 25.00 by card; the cashier pays back part in cash first.
    QTest::newRow("-50,00 as the sale took it") << "-50,00"
                                                << "-50.00"
                                                << "-25.00";
    // Refused as it stands (a refund pays out), then typed again with its minus.
    QTest::newRow("20,00 typed without its minus") << "20,00"
                                                   << "-20.00"
                                                   << "-55.00";
}

// What the cash pays back is all that leaves the drawer: the refund stays open for the rest, which
// goes back on the card; no "Change" is ever booked.
void TestTillRefunds::aSplitRefundShortOfItsTotalPaysNoChange()
{
    QFETCH(QString, typed);
    QFETCH(QString, shownBack);
    QFETCH(QString, rest);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    for (int i = 0; i < 5; ++i)
        QVERIFY(scanOneItem(world, QString::fromLatin1(kWaterBarcode)));
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("75.00"));
    const auto sold = world.basket();
    QString failed;
    QVERIFY2(world.pay({{"Cash", "50"}, {"PAX", ""}}, &failed), qPrintable(failed));

    QVERIFY(openRefund(world, sold));
    const auto refund = world.basket();
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(person::click(tileOf(payment, QStringLiteral("Cash"))));
    QTRY_VERIFY(payment->amountField(QStringLiteral("Cash")));
    QLineEdit* cash = payment->amountField(QStringLiteral("Cash"));
    QVERIFY(emptyAsAPersonDoes(cash));
    QVERIFY(person::type(typed));
    QVERIFY(person::leaveByTab());
    if (!typed.startsWith(QLatin1Char('-'))) {
        QVERIFY(person::click(payment->mainButton()));
        QTRY_VERIFY(toastTitles(world.window()).contains(QStringLiteral("Invalid Refund Amount")));
        QCOMPARE(tenderList(*refund->guid), QString());
        QVERIFY(emptyAsAPersonDoes(cash));
        QVERIFY(person::type(QStringLiteral("-") + typed));
        QVERIFY(person::leaveByTab());
    }
    QTRY_COMPARE(cash->text(), shownBack);
    QTRY_COMPARE(payment->paidLines().mid(payment->paidLines().size() - 2),
        QStringList({QStringLiteral("Total Paid ") + shownBack, QStringLiteral("Amount Outstanding ") + rest}));
    QCOMPARE(payment->mainButtonText(), QStringLiteral("Refund %1 of -75.00").arg(shownBack));

    // Pressed: the cash goes out, the refund stays on the screen for the rest.
    QVERIFY(person::click(payment->mainButton()));
    QTRY_COMPARE(tenderList(*refund->guid), QStringLiteral("Cash ") + shownBack);
    QTest::qWait(300);
    QVERIFY(!openModal<TillPaymentCompleteScreen>(world.window()));
    QCOMPARE(refund->status, std::optional<qint64>(1));
    QCOMPARE(tenderList(*refund->guid), QStringLiteral("Cash ") + shownBack);

    // The card takes back what is left, and only then is the refund complete.
    QVERIFY(person::click(tileOf(payment, QStringLiteral("PAX"))));
    QTRY_VERIFY(payment->amountField(QStringLiteral("PAX")));
    QCOMPARE(payment->amountField(QStringLiteral("PAX"))->text(), rest);
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->titleText(), QStringLiteral("Refund Complete"));
    QCOMPARE(tenderList(*refund->guid), QStringLiteral("Cash %1, PAX %2").arg(shownBack, rest));
    QCOMPARE(tenderSum(*refund->guid), -7500);
    QCOMPARE(money::cents(refund->tenderChange), 0);
    const auto auths = world.card().receivedOf(CardSim::Kind::auth);
    QCOMPARE(auths.size(), 2);
    QCOMPARE(CardSim::field(auths[1].xml, QStringLiteral("AmountTotal")).remove(QLatin1Char('-')),
        QString::number(-money::parseCents(rest)));
    QVERIFY(world.done(complete, refund));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QStringList held {QStringLiteral("Cash ") + QString::number(money::amount(money::parseCents(shownBack)), 'f', 1),
        QStringLiteral("PAX ") + QString::number(money::amount(money::parseCents(rest)), 'f', 1)};
    held.sort();
    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *refund->guid), held, 10000);
}

QTEST_MAIN(TestTillRefunds)
#include "test_till_refunds.moc"
