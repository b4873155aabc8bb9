// A sale from the sign-in to the receipt on the whole application, online and with the backend
// out of reach: what the cashier sees, what the printer and the card service received, and what
// the backend ends up holding, each sale once.

#include "e2e_fixture.h"

#include "app/upload_pass.h"
#include "blocs/current_records.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_screen_context.h"
#include "components/v_toast_service.h"
#include "flows/till/sales_history.h"
#include "models/advise.h"
#include "screens/till/till_dialog.h"
#include "store/file_sync.h"
#include "support/person.h"

#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace e2e;

namespace {

template<class T> std::vector<std::shared_ptr<T>> valuesOf(Store& store, const char* box)
{
    return store.box(QString::fromLatin1(box))->valuesAs<T>();
}

std::vector<std::shared_ptr<Tender>> tendersOf(Store& store, const QString& basketGuid)
{
    std::vector<std::shared_ptr<Tender>> out;
    for (const auto& tender : valuesOf<Tender>(store, "tenderBox")) {
        if (tender->basketGuid == basketGuid)
            out.push_back(tender);
    }
    return out;
}

std::vector<std::shared_ptr<BasketLine>> linesOf(Store& store, const QString& basketGuid)
{
    std::vector<std::shared_ptr<BasketLine>> out;
    for (const auto& line : valuesOf<BasketLine>(store, "basketLineBox")) {
        if (line->basketGuid == basketGuid)
            out.push_back(line);
    }
    return out;
}

// The finished sales of the store and their lines and tenders that have not reached the backend.
QStringList unsent(Store& store)
{
    QStringList out;
    QSet<QString> finished;
    for (const auto& basket : valuesOf<Basket>(store, "basketBox")) {
        if (basket->status == 0 || basket->status == 1)
            continue;
        finished.insert(basket->guid.value_or(QString()));
        if (!basket->isUploaded)
            out << QStringLiteral("basket ") + basket->guid.value_or(QString());
    }
    for (const auto& line : valuesOf<BasketLine>(store, "basketLineBox")) {
        if (finished.contains(line->basketGuid.value_or(QString())) && !line->isUploaded)
            out << QStringLiteral("line ") + line->guid.value_or(QString());
    }
    for (const auto& tender : valuesOf<Tender>(store, "tenderBox")) {
        if (!tender->isUploaded)
            out << QStringLiteral("tender ") + tender->guid.value_or(QString());
    }
    for (const auto& advice : valuesOf<Advise>(store, "adviseBox")) {
        if (!advice->isUploaded)
            out << QStringLiteral("advice ") + advice->guid.value_or(QString());
    }
    return out;
}

QStringList adviceTypes(const CardSim& card)
{
    QStringList types;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice))
        types << CardSim::field(received.xml, QStringLiteral("Type"));
    return types;
}

} // namespace

class TestSaleFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlineSaleFromSignInToReceipt();
    void aSlowDiskHoldsTheSaleBackButNotTheTill();
    void offlineSalesUploadOnceWhenTheBackendAnswersAgain();
    void declinedCardPrintsTheFailedPaymentSlip();
    void aTakenUpSalePaidBeforeItsLinesAnswerStaysAsSold();
    void theStoredSalesPickerListsTheParkedSalesOnly();
};

void TestSaleFlow::onlineSaleFromSignInToReceipt()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    // Half a kilogram: 60.00 of the cheese at 120.00.
    QVERIFY(world.scan(scaleLabel(QString::fromLatin1(kWeighedSku), 6000)));
    QCOMPARE(world.lines().size(), std::size_t(2));
    QCOMPARE(world.lines()[1]->qty, std::optional(0.5));
    // The espresso's 10 % promotion comes back from the backend: 22.50 + 60.00.
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("82.50"));
    const auto sold = world.basket();
    const QString guid = sold->guid.value_or(QString());

    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "40"}, {"PAX", "42.50"}}));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
    QCOMPARE(complete->amountText(), QStringLiteral("82.50"));

    // The receipt on the loopback printer, with both lines and both payments.
    QTRY_COMPARE(world.printer().jobs().size(), 1);
    const QString paper = PrinterSim::renderText(world.printer().jobs().first());
    for (const char* expected : {"TAX INVOICE", "Espresso", "Farm Cheese", "82.50"})
        QVERIFY2(paper.contains(QLatin1String(expected)), qPrintable(paper));

    // One authorisation of 42.50 and its finalising advice at the card service.
    const auto auths = world.card().receivedOf(CardSim::Kind::auth);
    QCOMPARE(auths.size(), 1);
    QCOMPARE(CardSim::field(auths[0].xml, QStringLiteral("AmountTotal")), QStringLiteral("4250"));
    QTRY_COMPARE(adviceTypes(world.card()), QStringList({"Final"}));

    // The backend holds the sale once, whole.
    // A write that timed out on a busy machine is sent by the next upload pass, whose order of the
    // sale's records is its own: the whole sale is waited for.
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(world.held(guid).lines == 2 && world.held(guid).status == QLatin1String("3"), 20000);
    const HeldSale held = world.held(guid);
    QCOMPARE(held.baskets, 1);
    QCOMPARE(held.status, QStringLiteral("3"));
    QCOMPARE(held.lines, 2);
    QCOMPARE(held.tenders, 2);
    QVERIFY2(world.duplicatePosts().isEmpty(), qPrintable(world.duplicatePosts().join(", ")));

    // And the store has them, marked uploaded once their answers are in (the stand-in may hold a
    // line whose answer is still on its way back).
    Store& store = world.store();
    QTRY_VERIFY_WITH_TIMEOUT(sold->isUploaded, 10000);
    QCOMPARE(linesOf(store, guid).size(), std::size_t(2));
    const auto allUploaded = [](const auto& records) {
        return std::all_of(records.begin(), records.end(), [](const auto& record) { return record->isUploaded; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allUploaded(tendersOf(store, guid)), 10000);
    QStringList tenders;
    for (const auto& tender : tendersOf(store, guid))
        tenders << tender->title.value_or(QString()) + QLatin1Char(' ') + QString::number(tender->amount.value_or(0));
    QCOMPARE(tenders, QStringList({"Cash 40", "PAX 42.5"}));
    QTRY_VERIFY_WITH_TIMEOUT(allUploaded(linesOf(store, guid)), 10000);
    QVERIFY(world.done(complete, sold));
}

// A till's storage card can take a long time to confirm a sync. The sale waits for it before
// anything is sent, and the till goes on drawing meanwhile.
void TestSaleFlow::aSlowDiskHoldsTheSaleBackButNotTheTill()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto sold = world.basket();
    const QString guid = sold->guid.value_or(QString());
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));

    // Every sync waits while the disk is held, on whichever thread asks for it: at most 15 s, so
    // that a sync asked on the event loop's own thread, which would hold the very screen that lets
    // it go, fails the test rather than hanging it.
    std::atomic<bool> diskHeld {true};
    std::atomic<int> syncsWaiting {0};
    FileSync::setSyncHook([&](const QString&) -> QString {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        ++syncsWaiting;
        while (diskHeld && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --syncsWaiting;
        return {};
    });
    const auto unhook = qScopeGuard([&] {
        diskHeld = false;
        FileSync::setSyncHook({});
    });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);

    QTest::mouseClick(payment->mainButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(syncsWaiting > 0, 10000);
    const int ticksAtHold = ticks;
    // The till took its timers while the disk was held...
    QTRY_VERIFY_WITH_TIMEOUT(ticks - ticksAtHold >= 5, 10000);
    QVERIFY(syncsWaiting > 0);
    // ...and nothing of the sale was sent, nor shown as complete, before the disk had it.
    QVERIFY(!openModal<TillPaymentCompleteScreen>(world.window()));
    QCOMPARE(world.held(guid).baskets, 0);
    QCOMPARE(world.held(guid).tenders, 0);

    diskHeld = false;
    TillPaymentCompleteScreen* complete = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((complete = openModal<TillPaymentCompleteScreen>(world.window())), 10000);
    QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_COMPARE(world.held(guid).baskets, 1);
    QTRY_COMPARE(world.held(guid).tenders, 1);
    QCOMPARE(world.held(guid).status, QStringLiteral("3"));
    QVERIFY2(world.duplicatePosts().isEmpty(), qPrintable(world.duplicatePosts().join(", ")));
    QVERIFY(world.done(complete, sold));
}

void TestSaleFlow::offlineSalesUploadOnceWhenTheBackendAnswersAgain()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    world.backend->setRefusingConnections(true);
    world.backend->clearRequests();

    const QString espresso = QString::fromLatin1(kEspressoBarcode);
    const QString cheese = scaleLabel(QString::fromLatin1(kWeighedSku), 3000);
    std::vector<std::shared_ptr<Basket>> sold;
    QString failed;
    for (int i = 0; i < 19; ++i) {
        // Cash with change, the card service, and a split of both, in turn.
        const int kind = i % 3;
        const QStringList codes = i % 2 ? QStringList {espresso, cheese} : QStringList {espresso};
        const QList<QPair<QString, QString>> amounts = kind == 0 ? QList<QPair<QString, QString>> {{"Cash", "100"}}
            : kind == 1                                          ? QList<QPair<QString, QString>> {{"PAX", ""}}
                        : QList<QPair<QString, QString>> {{"Cash", "10"}, {"PAX", ""}};
        auto basket = world.sell(codes, amounts, &failed);
        QVERIFY2(basket, qPrintable(QStringLiteral("sale %1: %2").arg(i + 1).arg(failed)));
        QCOMPARE(world.lastTitle, QStringLiteral("Sale Complete"));
        sold.push_back(basket);
    }
    // The twentieth: a refund of the first sale, paid out in cash.
    const auto first = sold.front();
    QVERIFY(awaitTask(service<BasketBloc>().refundBasket(world.till(), first, service<BasketBloc>().linesOf(*first))));
    QTRY_VERIFY(world.basket() && world.basket()->originalGuid == first->guid);
    QTRY_COMPARE(world.lines().size(), std::size_t(1));
    auto refund = world.pay({{"Cash", ""}}, &failed);
    QVERIFY2(refund, qPrintable(failed));
    QCOMPARE(world.lastTitle, QStringLiteral("Refund Complete"));
    sold.push_back(refund);
    QCOMPARE(world.printer().jobs().size(), 20);

    // Nothing reached the backend while it was away, and nothing was lost here.
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
    QVERIFY(world.backend->requests().isEmpty());
    Store& store = world.store();
    QVERIFY(!unsent(store).isEmpty());

    // The backend answers again; the upload pass as the application runs it.
    QVERIFY(world.backend->setRefusingConnections(false));
    awaitTask(runUploadPass(VScreenContext::of(world.till())));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    QVERIFY2(world.duplicatePosts().isEmpty(), qPrintable(world.duplicatePosts().join(", ")));
    for (const auto& basket : sold) {
        const QString guid = basket->guid.value_or(QString());
        const HeldSale held = world.held(guid);
        QVERIFY2(held.baskets == 1, qPrintable(guid));
        QCOMPARE(held.status, QString::number(basket->status.value_or(0)));
        QCOMPARE(held.lines, int(linesOf(store, guid).size()));
        QCOMPARE(held.tenders, int(tendersOf(store, guid).size()));
    }
    QCOMPARE(unsent(store), QStringList());
    // Each of the 12 card payments was authorised once and finalised once.
    QCOMPARE(world.card().receivedOf(CardSim::Kind::auth).size(), 12);
    QTRY_COMPARE(adviceTypes(world.card()).size(), 12);
    QCOMPARE(adviceTypes(world.card()).count(QStringLiteral("Final")), 12);
}

// The card service declines: the cashier is told why, the failed-payment slip comes out of the
// printer, nothing is booked, and the sale is then paid in cash.
void TestSaleFlow::declinedCardPrintsTheFailedPaymentSlip()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto basket = world.basket();
    world.card().script(
        CardSim::Kind::auth, {{.action = CardSim::Step::Action::decline, .code = QStringLiteral("05")}});
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}}));
    QTest::mouseClick(payment->mainButton(), Qt::LeftButton);

    const auto toastMessages = [&] {
        QStringList out;
        for (VToastCard* card : VToastService::instance().cards(world.window()))
            out << card->content().title + QStringLiteral(": ") + card->content().message;
        return out;
    };
    QTRY_VERIFY(toastMessages().contains(QStringLiteral("Payment Failed: 05 - Declined")));
    QTRY_COMPARE(world.printer().jobs().size(), 1);
    const QString paper = PrinterSim::renderText(world.printer().jobs().first());
    // At the espresso's promotion price, which Pay waited for.
    for (const char* expected : {"UNSUCCESSFUL TRANSACTION", "TRANSACTION UNSUCCESSFUL", "Espresso", "22.50"})
        QVERIFY2(paper.contains(QLatin1String(expected)), qPrintable(paper));
    QVERIFY(openModal<TillPaymentScreen>(world.window()) == payment);
    QCOMPARE(basket->status, std::optional<qint64>(1));
    QVERIFY(tendersOf(world.store(), basket->guid.value_or(QString())).empty());
    QCOMPARE(world.card().receivedOf(CardSim::Kind::advice).size(), 0);

    // The customer pays cash instead.
    QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}, {"Cash", ""}}));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
    QStringList tenders;
    for (const auto& tender : tendersOf(world.store(), basket->guid.value_or(QString())))
        tenders << tender->title.value_or(QString());
    QCOMPARE(tenders, QStringList({"Cash"}));
    QTRY_COMPARE(world.printer().jobs().size(), 2);
}

// A stored sale is taken up and its lines' answer is slow on its way: the cashier scans the product
// again and pays before it comes. The answer, older than the payment, leaves the paid sale as sold.
void TestSaleFlow::aTakenUpSalePaidBeforeItsLinesAnswerStaysAsSold()
{
    SaleWorld world;
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    VTillBasket* panel = till->basketPanel();
    const QString espresso = QStringLiteral("6001234000011");
    QVERIFY(world.scan(espresso));
    const auto stored = world.basket();
    const QString guid = stored->guid.value_or(QString());
    QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
    TillDialog* asked = nullptr;
    QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
    QVERIFY(person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 7")));
    QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
    QTRY_VERIFY_WITH_TIMEOUT(stored->status == std::optional<qint64>(2) && stored->isSynced, 10000);
    const auto heldQty = [&] {
        double qty = 0;
        for (const auto& record : world.backend->records(QStringLiteral("/basketlines"))) {
            if (jsonText(record, "basket_guid") == guid && jsonText(record, "deleted_at").isEmpty())
                qty += jsonText(record, "qty").toDouble();
        }
        return qty;
    };
    QTRY_COMPARE_WITH_TIMEOUT(heldQty(), 1.0, 10000);

    // The till waits for the answer longer than it is late, so that it lands while the cashier
    // has moved on.
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(20000)});
    DevBackend::Fault late = DevBackend::fault(DevBackend::FaultKind::lateReply);
    late.delayMs = 12000;
    late.times = 1;
    world.backend->setFault(QStringLiteral("/basketlines"), late);
    QWidget* picker = nullptr;
    QTRY_VERIFY((picker = panel->control(QStringLiteral("storeSale"))) && picker->isVisible());
    QVERIFY(person::pickRow(picker, storedSaleLabel(*stored)));
    // Any write of the till's meanwhile (an upload pass, a download) tells the panel, which then
    // shows the open basket: the taken-up sale, before its lines' answer.
    QTRY_VERIFY_WITH_TIMEOUT(world.backend->pendingLateAnswers() == 1, 10000);
    service<BasketBloc>().notifyListeners();
    QTRY_VERIFY_WITH_TIMEOUT(world.basket() == stored && linesOf(world.store(), guid).size() == 1, 10000);
    QVERIFY(world.backend->pendingLateAnswers() == 1);
    // The same product again: one line of two.
    QVERIFY(person::scanBurst(espresso));
    QTRY_COMPARE(linesOf(world.store(), guid).front()->qty, std::optional(2.0));
    QString failed;
    QVERIFY2(world.pay({{QStringLiteral("Cash"), QString()}}, &failed), qPrintable(failed));
    QTRY_COMPARE_WITH_TIMEOUT(heldQty(), 2.0, 10000);
    QVERIFY(world.backend->pendingLateAnswers() == 1);

    // The next sale is stored while the old take-up's answer is still out: its Store Sale shows,
    // not the take-up's spinner.
    QVERIFY(world.scan(espresso));
    const auto next = world.basket();
    QVERIFY(next != stored);
    QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
    QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
    QVERIFY(person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 9")));
    QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
    QTRY_VERIFY(next->status == std::optional<qint64>(2));
    QVERIFY(world.backend->pendingLateAnswers() == 1);

    // The late answer lands, now that the cashier has moved on; the sale stays as it was paid, here
    // and at the stand-in.
    world.backend->releaseHeldAnswers();
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->pendingLateAnswers(), 0, 15000);
    QTest::qWait(500);
    const auto lines = linesOf(world.store(), guid);
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines.front()->qty, std::optional(2.0));
    QCOMPARE(stored->status, std::optional<qint64>(3));
    QCOMPARE(heldQty(), 2.0);
}

// The stored-sales picker on a till with a history of finished sales beside its parked ones: a tap
// on it lists the sales parked at this store, in the order they were stored, and none of the
// finished, voided, deleted ones, nor one parked at another store, nor the basket shown; the
// stand-in holds each sale parked at the till as parked.
void TestSaleFlow::theStoredSalesPickerListsTheParkedSalesOnly()
{
    SaleWorld world;
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    VTillBasket* panel = till->basketPanel();
    const QString espresso = QStringLiteral("6001234000011");
    std::vector<std::shared_ptr<Basket>> parked;
    for (const QString& note : {QStringLiteral("table 1"), QStringLiteral("table 2")}) {
        QVERIFY(world.scan(espresso));
        const auto sale = world.basket();
        QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
        TillDialog* asked = nullptr;
        QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
        QVERIFY(person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), note));
        QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
        QTRY_VERIFY_WITH_TIMEOUT(sale->status == std::optional<qint64>(2) && sale->isSynced, 10000);
        QTRY_VERIFY(world.basket() && world.basket() != sale);
        parked.push_back(sale);
    }
    QString failed;
    const auto sold = world.sell({espresso}, {{QStringLiteral("Cash"), QString()}}, &failed);
    QVERIFY2(sold, qPrintable(failed));

    // The history the downloads brought: finished and voided sales, a parked sale of this store,
    // one of another store and one deleted.
    const QString site = currentSiteOrEmpty()->guid.value_or(QString());
    Box* baskets = world.store().box(QStringLiteral("basketBox"));
    std::vector<std::shared_ptr<Record>> history;
    for (int i = 0; i < 3000; ++i) {
        auto basket = std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("old-%1").arg(i),
            .sguid = site,
            .status = i % 20 == 0 ? 4 : 3,
            .documentNumber = QStringLiteral("OLD%1").arg(i),
            .incl = 10.0,
            .updatedAt = QDateTime::currentDateTime().addDays(-365).addSecs(i * 600)});
        basket->isSynced = true;
        history.push_back(std::move(basket));
    }
    auto downloaded = std::make_shared<Basket>(
        BasketFields {.guid = "parked-before", .sguid = site, .status = 2, .documentNumber = "INV-P1", .incl = 12.0});
    history.push_back(downloaded);
    history.push_back(std::make_shared<Basket>(
        BasketFields {.guid = "parked-elsewhere", .sguid = "another-store", .status = 2, .documentNumber = "INV-P2"}));
    history.push_back(std::make_shared<Basket>(BasketFields {.guid = "parked-deleted",
        .sguid = site,
        .status = 2,
        .documentNumber = "INV-P3",
        .deletedAt = QDateTime::currentDateTime()}));
    baskets->addAll(history);

    QWidget* control = nullptr;
    QTRY_VERIFY((control = panel->control(QStringLiteral("storeSale"))) && control->isVisible());
    auto* picker = control->findChild<SearchableDropdown*>();
    QVERIFY(picker && picker->isVisible());
    QVERIFY(person::click(picker->face()));
    QTRY_VERIFY(picker->openCard() && picker->openCard()->page() == SearchableDropdownCard::Page::list);
    QCOMPARE(picker->openCard()->shownLabels(),
        (QStringList {storedSaleLabel(*parked[0]), storedSaleLabel(*parked[1]), storedSaleLabel(*downloaded)}));
    QVERIFY(storedSaleLabel(*parked[0]).endsWith(QLatin1String(" - table 1")));
    picker->closeCard();
    for (const auto& sale : parked)
        QCOMPARE(world.held(sale->guid.value_or(QString())).status, QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(world.held(sold->guid.value_or(QString())).status, QStringLiteral("3"), 10000);
}

QTEST_MAIN(TestSaleFlow)
#include "test_sale_flow.moc"
