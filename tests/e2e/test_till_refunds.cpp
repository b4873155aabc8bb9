// Refunds on the whole application: a discounted, tipped or split sale paid back at the till, what
// the payment-complete screen says, what the store books and what the stand-in and the card
// service receive.

#include "till_money_helpers.h"

#include "screens/history/sale_detail_screen.h"

using namespace e2e;

class TestTillRefunds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRefundPaysBackWhatTheSaleTook_data();
    void aRefundPaysBackWhatTheSaleTook();
    void aRefundOfACashAndCardSaleBooksWhatItPaidOut();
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

    QVERIFY(openRefund(world, sold));
    const auto refund = world.basket();
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("-") + total);
    QVERIFY2(world.pay({{"Cash", ""}}, &failed), qPrintable(failed));
    QCOMPARE(world.lastTitle, QStringLiteral("Refund Complete"));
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
        detail->close_();
    }

    // The backend holds the refund at the sale's total negated.
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY(heldBasket(world, *refund->guid));
    QCOMPARE(money::cents(std::optional(jsonText(*heldBasket(world, *refund->guid), "incl").toDouble())),
        -money::cents(sold->incl));
}

// Paid out as -50.00 cash and -25.00 on the card: exactly these two tenders, no change.
void TestTillRefunds::aRefundOfACashAndCardSaleBooksWhatItPaidOut()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    for (int i = 0; i < 5; ++i)
        QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)) || world.lines().size() == 1);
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
    QTRY_COMPARE(heldTenders(world, *refund->guid), QStringList({"Cash -50.0", "PAX -25.0"}));
}

QTEST_MAIN(TestTillRefunds)
#include "test_till_refunds.moc"
