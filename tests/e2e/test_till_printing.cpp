// The whole application against the demo stand-in and loopback printers: what the kitchen and the
// receipt printers get from the till, and what the cashier is told when one of them fails.

#include "e2e_fixture.h"

#include "components/v_button_base.h"
#include "components/v_popup_menu_button.h"
#include "components/v_textfield.h"
#include "components/v_toast_service.h"
#include "flows/till/sales_history.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/till_dialog.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMenu>
#include <QtTest>

#include "support/person.h"

namespace {

constexpr const char* kCompany = "demo-company-0001";

int toastsSaying(QWidget* window, const QString& message)
{
    int count = 0;
    for (VToastCard* card : window->findChildren<VToastCard*>()) {
        if (card->content().message == message)
            ++count;
    }
    return count;
}

void addDish(e2e::SaleWorld& world, const std::string& guid, const std::string& name, const std::string& barcode)
{
    world.backend->addRecord(QStringLiteral("/products"),
        {{"guid", guid}, {"cguid", kCompany}, {"name", name}, {"sku", guid}, {"cost", 40.0}, {"sell", 95.0},
            {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1}, {"print_label", 0},
            {"favourite", 0}, {"category_id", "demo-category-bakery"}});
    world.backend->addRecord(QStringLiteral("/barcodes"),
        {{"guid", "barcode-" + guid}, {"cguid", kCompany}, {"sguid", "demo-site-0001"}, {"pguid", guid},
            {"barcode", barcode}});
}

std::shared_ptr<ReceiptPrinter> addPrinter(
    e2e::SaleWorld& world, const QString& name, const QString& address, bool kitchen)
{
    auto printer = std::make_shared<ReceiptPrinter>(ReceiptPrinterFields {
        .description = name, .type = QStringLiteral("ip"), .address = address, .isKitchenPrinter = kitchen});
    world.store().box(QStringLiteral("receiptPrinterBox"))->add(printer);
    return printer;
}

} // namespace

class TestTillPrinting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneToastNamesThePrinterThatRefused();
    void proFormaPrintIsASlipOnThePrinter();
    void aNamePrintsInEachPrintersOwnTable();
    void aTakenUpSaleSkipsItsKitchenOrderAndTheNextSalePrintsIt();
    // Last: its hung uploads are still waiting when the application closes.
    void storedSaleWithAHungBackendPrintsItsKitchenTicketAtOnce();
};

void TestTillPrinting::storedSaleWithAHungBackendPrintsItsKitchenTicketAtOnce()
{
    e2e::SaleWorld world;
    addDish(
        world, "dish-pizza-large", "Margherita Pizza Large with Extra Buffalo Mozzarella and Basil", "6009990000011");
    addDish(world, "dish-pizza-small", "Margherita Pizza Small", "6009990000028");
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    PrinterSim kitchen;
    QVERIFY(kitchen.listen(QHostAddress(QStringLiteral("127.0.0.32")), world.printer().port()));
    addPrinter(world, QStringLiteral("Kitchen"), QStringLiteral("127.0.0.32"), true);
    QVERIFY(world.scan(QStringLiteral("6009990000011")));
    QVERIFY(world.scan(QStringLiteral("6009990000028")));

    // The backend takes the upload and never answers; the till waits the full production timeout for
    // it, so that a ticket held back by the upload could not come out within the wait below.
    RequestTimeouts timeouts = requestTimeouts();
    timeouts.other = std::chrono::milliseconds(30'000);
    setRequestTimeouts(timeouts);
    world.backend->setFault(QStringLiteral("/basketlines"), DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    world.backend->setFault(QStringLiteral("/baskets"), DevBackend::fault(DevBackend::FaultKind::neverAnswer));
    VTillBasket* panel = till->basketPanel();
    const auto sale = world.basket();
    panel->showStoreSaleDialog();
    TillDialog* dialog = TillDialog::topOf(panel);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<VTextField*>(QStringLiteral("dialogField")), QStringLiteral("table 9"));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dialog->findChild<VButtonBase*>(QStringLiteral("dialogPrimary")), Qt::LeftButton);

    // Well inside the upload's own timeout: the ticket is out and the till is free for the next sale.
    QTRY_COMPARE_WITH_TIMEOUT(kitchen.jobs().size(), 1, 10000);
    QVERIFY(clock.elapsed() < timeouts.other.count());
    QTRY_VERIFY(!TillDialog::topOf(panel));
    QCOMPARE(sale->status, 2);
    QVERIFY(!sale->isSynced);
    QTRY_VERIFY(world.basket() && world.basket() != sale);
    QVERIFY(world.scan(QStringLiteral("6001234000011")));
    QTRY_VERIFY(panel->payButton()->isVisible());

    // Both dishes are named in full, however long.
    const QString ticket = PrinterSim::renderText(kitchen.jobs()[0]);
    QVERIFY2(ticket.contains(QStringLiteral("KITCHEN ORDER")), qPrintable(ticket));
    QString flat = ticket;
    flat.remove(QStringLiteral("[2x]"));
    flat.replace(QRegularExpression(QStringLiteral("[\\s*]+")), QStringLiteral(" "));
    QVERIFY2(flat.contains(QStringLiteral("Margherita Pizza Large with Extra Buffalo Mozzarella and Basil")),
        qPrintable(ticket));
    QVERIFY2(flat.contains(QStringLiteral("Margherita Pizza Small")), qPrintable(ticket));
    const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        PrinterSim::renderPng(kitchen.jobs()[0]).save(folder + QStringLiteral("/slip_kitchen_long_names.png"));
    world.backend->clearFaults();
}

void TestTillPrinting::oneToastNamesThePrinterThatRefused()
{
    e2e::SaleWorld world;
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    PrinterSim kitchen;
    QVERIFY(kitchen.listen(QHostAddress(QStringLiteral("127.0.0.32")), world.printer().port()));
    addPrinter(world, QStringLiteral("Kitchen"), QStringLiteral("127.0.0.32"), true);
    // Nothing listens here: this printer refuses every job.
    addPrinter(world, QStringLiteral("Bar"), QStringLiteral("127.0.0.33"), true);
    const QString refused = QStringLiteral("Could not print on Bar.");

    QVERIFY(world.scan(QStringLiteral("6001234000011")));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(e2e::SaleWorld::choose(payment, {{QStringLiteral("Cash"), QString()}}));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    // The automatic print: the receipt on the front printer, the kitchen order on both kitchen
    // printers, and one toast for the one that refused.
    QTRY_COMPARE(world.printer().jobs().size(), 1);
    QTRY_COMPARE(kitchen.jobs().size(), 1);
    QTRY_COMPARE(toastsSaying(world.window(), refused), 1);

    // "Reprint Kitchen Order" goes to both kitchen printers at once: again one toast for Bar.
    QWidget* reprint = nullptr;
    for (VButtonBase* button : complete->findChildren<VButtonBase*>()) {
        if (button->labelText() == QLatin1String("Reprint Kitchen Order"))
            reprint = button;
    }
    QVERIFY(reprint);
    QTest::mouseClick(reprint, Qt::LeftButton);
    QTRY_COMPARE(kitchen.jobs().size(), 2);
    QTRY_COMPARE(toastsSaying(world.window(), refused), 2);
    QCOMPARE(world.printer().jobs().size(), std::size_t(1));
    QVERIFY(PrinterSim::renderText(kitchen.jobs()[1]).contains(QStringLiteral("KITCHEN ORDER")));
}

void TestTillPrinting::proFormaPrintIsASlipOnThePrinter()
{
    e2e::SaleWorld world;
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    QVERIFY(world.scan(QStringLiteral("6001234000011")));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    auto* proForma = payment->findChild<VPopupMenuButton*>(QStringLiteral("proFormaButton"));
    QVERIFY(proForma);
    QTest::mouseClick(proForma, Qt::LeftButton);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = proForma->openMenu()) != nullptr);
    const auto entries = menu->findChildren<QAbstractButton*>();
    QVERIFY(!entries.isEmpty());
    // "Print" comes first; with a printer set up it is the slip, not a document to open.
    entries.first()->click();
    QTRY_COMPARE(world.printer().jobs().size(), 1);
    QVERIFY2(PrinterSim::renderText(world.printer().jobs()[0]).contains(QStringLiteral("PRO FORMA")),
        qPrintable(PrinterSim::renderText(world.printer().jobs()[0])));
}

// A name typed with a dash, curly quotes and an emoji prints as near as each printer's table allows,
// its accented letters in the table's own bytes as the printer reads them back.
void TestTillPrinting::aNamePrintsInEachPrintersOwnTable()
{
    e2e::SaleWorld world;
    addDish(world, "dish-creme", "Café Crème — Joe’s ☕ Øl", "6009990000035");
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    PrinterSim bar;
    QVERIFY(bar.listen(QHostAddress(QStringLiteral("127.0.0.34")), world.printer().port()));
    addPrinter(world, QStringLiteral("Bar"), QStringLiteral("127.0.0.34"), false)->compatibilityMode
        = QStringLiteral("PC437");
    QVERIFY(world.scan(QStringLiteral("6009990000035")));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    auto* proForma = payment->findChild<VPopupMenuButton*>(QStringLiteral("proFormaButton"));
    QVERIFY(proForma);
    QTest::mouseClick(proForma, Qt::LeftButton);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = proForma->openMenu()) != nullptr);
    const auto entries = menu->findChildren<QAbstractButton*>();
    QVERIFY(!entries.isEmpty());
    entries.first()->click();
    QTRY_COMPARE(world.printer().jobs().size(), 1);
    QTRY_COMPARE(bar.jobs().size(), 1);
    const QString front = PrinterSim::renderText(world.printer().jobs()[0]);
    QVERIFY2(front.contains(QStringLiteral("Café Crème - Joe's  Øl")), qPrintable(front));
    QVERIFY(world.printer().jobs()[0].contains("Caf\x82 Cr\x8ame - Joe's  \x9dl"));
    const QString pc437 = PrinterSim::renderText(bar.jobs()[0]);
    QVERIFY2(pc437.contains(QStringLiteral("Café Crème - Joe's  Ol")), qPrintable(pc437));
    QVERIFY(!front.contains(QLatin1Char('?')) && !pc437.contains(QLatin1Char('?')));
}

// A stored sale's kitchen order went out when it was stored: paid after its take-up it prints none,
// and the sales after it on the same till print theirs again.
void TestTillPrinting::aTakenUpSaleSkipsItsKitchenOrderAndTheNextSalePrintsIt()
{
    e2e::SaleWorld world;
    addDish(world, "dish-pizza-small", "Margherita Pizza Small", "6009990000028");
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    PrinterSim kitchen;
    QVERIFY(kitchen.listen(QHostAddress(QStringLiteral("127.0.0.32")), world.printer().port()));
    addPrinter(world, QStringLiteral("Kitchen"), QStringLiteral("127.0.0.32"), true);
    VTillBasket* panel = till->basketPanel();

    QVERIFY(world.scan(QStringLiteral("6009990000028")));
    const auto stored = world.basket();
    QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
    TillDialog* asked = nullptr;
    QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
    QVERIFY(person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 2")));
    QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
    QTRY_COMPARE(kitchen.jobs().size(), 1);
    QTRY_VERIFY(world.basket() && world.basket() != stored);

    QWidget* picker = nullptr;
    QTRY_VERIFY((picker = panel->control(QStringLiteral("storeSale"))) && picker->isVisible());
    QVERIFY(person::pickRow(picker, storedSaleLabel(*stored)));
    QTRY_VERIFY(world.basket() == stored && world.lines().size() == 1);
    QTRY_VERIFY(panel->payButton()->isVisible());
    QString failed;
    QVERIFY2(world.pay({{QStringLiteral("Cash"), QString()}}, &failed), qPrintable(failed));
    QCOMPARE(stored->status, 3);

    // The next sale is the till's own: its kitchen order prints, and the stored one's not again.
    QVERIFY(world.scan(QStringLiteral("6009990000028")));
    QVERIFY2(world.pay({{QStringLiteral("Cash"), QString()}}, &failed), qPrintable(failed));
    QTRY_COMPARE(kitchen.jobs().size(), 2);
    QVERIFY(PrinterSim::renderText(kitchen.jobs()[1]).contains(QStringLiteral("KITCHEN ORDER")));
    QCOMPARE(kitchen.jobs().size(), std::size_t(2));
}

QTEST_MAIN(TestTillPrinting)
#include "test_till_printing.moc"
