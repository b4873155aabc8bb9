// The money of a sale on the whole application: change on a split, the scanner while the payment
// is open, line discounts and promotions, as the cashier meets them at the till; what the store
// books and what the stand-in backend receives.

#include "till_money_helpers.h"

#include "screens/till/till_dialog.h"
#include "support/person.h"

using namespace e2e;

class TestTillMoney : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeOnASplitKeepsTheTakings();
    void aScanWhileThePaymentIsOpenSellsNothing();
    void aLineDiscountFirstKeepsTheCompletedSalesDiscount();
    void aTypedDiscountSurvivesTheCustomersPromotion();
    void aSaleDiscountCarriesTheVatOfWhatWasCharged();
    void aTradeDiscountIsTheSameCentsOnEveryPage();
};

// Cash 120 and Card left at 0 on a sale of 100: one change of 20, "Sale Complete", and "Done"
// keeps the takings.
void TestTillMoney::changeOnASplitKeepsTheTakings()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    for (int i = 0; i < 4; ++i)
        QVERIFY(scanOneItem(world, QString::fromLatin1(kEspressoBarcode)));
    world.till()->basketPanel()->model().applyDiscountText(QStringLiteral("0"), DiscountMode::percentage);
    const auto sold = world.basket();
    QTRY_VERIFY(money::cents(sold->incl) > 0);
    const qint64 total = money::cents(std::optional(world.till()->basketPanel()->totalLabel()->text().toDouble()));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    const QString over = money::text(total + 2000);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", over}, {"Card", ""}}));
    QCOMPARE(payment->amountField(QStringLiteral("Card"))->text(), QStringLiteral("0.00"));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
    QCOMPARE(complete->amountText(), money::text(total));
    QCOMPARE(tenderList(*sold->guid), QStringLiteral("Cash %1, Change -20.00, Card 0.00").arg(over));
    QCOMPARE(tenderSum(*sold->guid), total);
    QVERIFY(world.done(complete, sold));
    QCOMPARE(tenderSum(*sold->guid), total);
    QCOMPARE(sold->status, std::optional<qint64>(3));
}

// A code typed at the till while the payment screen is over it adds nothing to the sale being
// paid; half a code typed before it opened is dropped.
void TestTillMoney::aScanWhileThePaymentIsOpenSellsNothing()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    const auto sold = world.basket();
    world.till()->setFocus();
    QTest::keyClicks(world.till(), QStringLiteral("600123"));
    QCOMPARE(world.till()->barcodeBuffer(), QStringLiteral("600123"));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QCOMPARE(world.till()->barcodeBuffer(), QString());
    QTest::keyClicks(world.till(), QString::fromLatin1(kWaterBarcode));
    QTest::keyClick(world.till(), Qt::Key_Return);
    QTest::qWait(300);
    QCOMPARE(world.lines().size(), std::size_t(1));
    QCOMPARE(world.lines().front()->qty, std::optional(1.0));
    QCOMPARE(world.till()->barcodeBuffer(), QString());

    QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->amountText(), QStringLiteral("15.00"));
    QVERIFY(world.done(complete, sold));
    QCOMPARE(service<BasketBloc>().linesOf(*sold).size(), std::size_t(1));
    // With nothing over it the till takes the scanner again.
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
}

// The first line carries a line discount: the completed basket keeps the discount it was sold
// with, on the receipt, in the store and at the backend.
void TestTillMoney::aLineDiscountFirstKeepsTheCompletedSalesDiscount()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    QTRY_COMPARE(world.till()->basketPanel()->rows().size(), 1);
    BasketProduct* row = world.till()->basketPanel()->rows().first();
    row->setExpanded(true);
    auto* field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
    QVERIFY(field);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(emptyAsAPersonDoes(field));
    QVERIFY(person::type(QStringLiteral("10")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("13.50"));
    const auto sold = world.basket();
    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed), qPrintable(failed));
    QCOMPARE(money::cents(sold->discount), 150);
    QCOMPARE(money::cents(sold->incl), 1350);
    const QString paper = PrinterSim::renderText(world.printer().jobs().last());
    // The line at its discounted price adds up to the TOTAL; the saving is named as such.
    QVERIFY2(paper.contains(QLatin1String("Total Saving = 1.50")), qPrintable(paper));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sold->guid), 10000);
    QCOMPARE(jsonText(*heldBasket(world, *sold->guid), "discount").toDouble(), 1.5);
    QCOMPARE(money::cents(sold->discount), 150);
}

// A discount the cashier typed (15 %) stays when the customer with a trade promotion (5 %) is
// chosen in the till's customer picker; a line without one takes the promotion.
void TestTillMoney::aTypedDiscountSurvivesTheCustomersPromotion()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    world.till()->selectProduct(QStringLiteral("demo-product-croissant"));
    QTRY_COMPARE(world.lines().size(), std::size_t(2));
    QTRY_COMPARE(world.till()->basketPanel()->rows().size(), 2);
    BasketProduct* row = world.till()->basketPanel()->rows().first();
    row->setExpanded(true);
    auto* field = row->findChild<VTextFieldValueDiscount*>(QStringLiteral("lineDiscount"));
    QVERIFY(field);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(emptyAsAPersonDoes(field));
    QVERIFY(person::type(QStringLiteral("15")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    const auto water = world.lines()[0];
    const auto croissant = world.lines()[1];
    QTRY_COMPARE(water->discountPercentage, std::optional(15.0));
    QCOMPARE(croissant->discountPercentage.value_or(0.0), 0.0);

    SearchableDropdown* picker = world.till()->basketPanel()->customerPicker();
    QVERIFY(picker->isVisible());
    picker->showDropdownDialog();
    QTRY_VERIFY(picker->openCard() && picker->openCard()->page() != SearchableDropdownCard::Page::loading);
    const int cafe = picker->openCard()->shownLabels().indexOf(QStringLiteral("Harbour Cafe"));
    QVERIFY2(cafe >= 0, qPrintable(picker->openCard()->shownLabels().join(", ")));
    picker->openCard()->tapEntry(cafe);
    QTRY_COMPARE(world.basket()->communityGuid, std::optional<QString>(QStringLiteral("demo-customer-cafe")));
    // The promotion reached the line that had no discount of its own ...
    QTRY_COMPARE(croissant->discountPercentage, std::optional(5.0));
    // ... and left the typed one alone.
    QCOMPARE(water->discountPercentage, std::optional(15.0));
    QCOMPARE(money::cents(water->sell), 1275);
}

// 10 % off a water of 15.00 at 15 %: 13.50 paid, of which VAT 1.76 and excl 11.74, on the pay
// screen (whose rows add up), the slip, the stand-in's copy, and the refund, which pays it all back.
void TestTillMoney::aSaleDiscountCarriesTheVatOfWhatWasCharged()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    VTillBasket* panel = world.till()->basketPanel();
    QTRY_VERIFY(panel->control(QStringLiteral("discount")) && panel->control(QStringLiteral("discount"))->isVisible());
    QVERIFY(person::click(panel->control(QStringLiteral("discount"))));
    QTRY_VERIFY(TillDialog::topOf(panel));
    auto* field = TillDialog::topOf(panel)->findChild<VTextFieldValueDiscount*>(QStringLiteral("saleDiscount"));
    QVERIFY(field);
    QTRY_VERIFY(field->isVisible());
    QVERIFY(emptyAsAPersonDoes(field));
    QVERIFY(person::type(QStringLiteral("10")));
    QVERIFY(person::press(TillDialog::topOf(panel), QStringLiteral("Done")));
    QTRY_VERIFY(!TillDialog::topOf(panel));
    QTRY_COMPARE(panel->totalLabel()->text(), QStringLiteral("13.50"));
    const auto sold = world.basket();

    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QCOMPARE(payment->summaryLines(), QStringList({"Subtotal 13.24", "Discount -1.50", "VAT 1.76", "Total 13.50"}));
    QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
    const int jobs = int(world.printer().jobs().size());
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QTRY_VERIFY(int(world.printer().jobs().size()) > jobs);
    const QString paper = PrinterSim::renderText(world.printer().jobs().last());
    QVERIFY2(paper.contains(QLatin1String("Total Excl. = 11.74")), qPrintable(paper));
    QVERIFY2(paper.contains(QLatin1String("Total VAT   = 1.76")), qPrintable(paper));
    QVERIFY2(paper.contains(QLatin1String("Total Incl. = 13.50")), qPrintable(paper));
    QVERIFY(world.done(complete, sold));
    QCOMPARE(money::cents(sold->vat), 176);
    QCOMPARE(money::cents(sold->excl), 1174);
    QCOMPARE(money::cents(sold->incl), 1350);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(
        heldBasket(world, *sold->guid) && jsonText(*heldBasket(world, *sold->guid), "vat").toDouble() == 1.76, 10000);
    QCOMPARE(jsonText(*heldBasket(world, *sold->guid), "excl").toDouble(), 11.74);
    QCOMPARE(jsonText(*heldBasket(world, *sold->guid), "incl").toDouble(), 13.5);

    QVERIFY(openRefund(world, sold));
    const auto refund = world.basket();
    QTRY_COMPARE(panel->totalLabel()->text(), QStringLiteral("-13.50"));
    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed), qPrintable(failed));
    QCOMPARE(money::cents(refund->vat), -176);
    QCOMPARE(money::cents(refund->excl), -1174);
    QCOMPARE(tenderSum(*refund->guid), -1350);
}

// The cafe's 5 % on a croissant of 28.50 is 1.425 off: 1.43, and the line 27.07, on the till's line,
// the pay screen, the slip and at the stand-in.
void TestTillMoney::aTradeDiscountIsTheSameCentsOnEveryPage()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    SearchableDropdown* picker = world.till()->basketPanel()->customerPicker();
    QVERIFY(picker->isVisible());
    picker->showDropdownDialog();
    QTRY_VERIFY(picker->openCard() && picker->openCard()->page() != SearchableDropdownCard::Page::loading);
    const int cafe = picker->openCard()->shownLabels().indexOf(QStringLiteral("Harbour Cafe"));
    QVERIFY2(cafe >= 0, qPrintable(picker->openCard()->shownLabels().join(", ")));
    picker->openCard()->tapEntry(cafe);
    QTRY_COMPARE(world.basket()->communityGuid, std::optional<QString>(QStringLiteral("demo-customer-cafe")));
    world.till()->selectProduct(QStringLiteral("demo-product-croissant"));
    QTRY_COMPARE(world.lines().size(), std::size_t(1));
    const auto croissant = world.lines()[0];
    QTRY_COMPARE(croissant->discountPercentage, std::optional(5.0));
    QCOMPARE(croissant->sell, std::optional(27.07));
    QCOMPARE(croissant->discount, std::optional(1.43));
    VTillBasket* panel = world.till()->basketPanel();
    QTRY_COMPARE(panel->rows().size(), 1);
    QTRY_COMPARE(panel->totalLabel()->text(), QStringLiteral("27.07"));
    const auto sold = world.basket();

    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QCOMPARE(payment->summaryLines(), QStringList({"Subtotal 24.97", "Discount -1.43", "VAT 3.53", "Total 27.07"}));
    QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
    const int jobs = int(world.printer().jobs().size());
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QTRY_VERIFY(int(world.printer().jobs().size()) > jobs);
    const QString paper = PrinterSim::renderText(world.printer().jobs().last());
    QVERIFY2(paper.contains(QRegularExpression(QStringLiteral("Butter Croissant +27\\.07"))), qPrintable(paper));
    QVERIFY2(!paper.contains(QLatin1String("27.08")), qPrintable(paper));
    QVERIFY2(paper.contains(QLatin1String("Total Incl. = 27.07")), qPrintable(paper));
    QVERIFY(world.done(complete, sold));
    QCOMPARE(money::cents(sold->discount), 143);
    QCOMPARE(money::cents(sold->incl), 2707);

    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sold->guid), 10000);
    const auto held = *heldBasket(world, *sold->guid);
    QCOMPARE(jsonText(held, "discount").toDouble(), 1.43);
    QCOMPARE(jsonText(held, "incl").toDouble(), 27.07);
    QCOMPARE(jsonText(held, "vat").toDouble(), 3.53);
    const auto heldLines = [&] {
        QStringList lines;
        for (const auto& record : world.backend->records(QStringLiteral("/basketlines"))) {
            if (jsonText(record, "basket_guid") == *sold->guid)
                lines << jsonText(record, "sell") + QLatin1Char(' ') + jsonText(record, "discount");
        }
        return lines;
    };
    // A line whose answer a busy machine timed out goes again once its hold is over, by the
    // till's own retry: it may land after its sale.
    QTRY_COMPARE_WITH_TIMEOUT(heldLines(), QStringList {QStringLiteral("27.07 1.43")}, 30000);
}

QTEST_MAIN(TestTillMoney)
#include "test_till_money.moc"
