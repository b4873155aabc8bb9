// Card payments through a till that stops: the real application on a store folder, the stand-in
// backend and the card service in process. What the card service and the backend received is
// asserted, with what the till shows.

#include "e2e_fixture.h"
#include "shown_toasts.h"

#include "app/upload_pass.h"
#include "app/v_navigation_bar.h"
#include "blocs/soap_envelope.h"
#include "blocs/tender_bloc.h"
#include "blocs/vuvez_bloc.h"
#include "components/v_toast_service.h"
#include "models/advise.h"
#include "models/community.h"
#include "platform/card_terminal_transport.h"
#include "rules/payment_money.h"
#include "screens/payments/settlement_screens.h"
#include "support/person.h"
#include "sync/retrieval_utility.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>

using namespace e2e;

namespace {

// Each advice of that RRN the card service received, as "Type/RepeatCount".
QStringList advisedAs(const CardSim& card, const QString& rrn)
{
    QStringList advised;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice)) {
        if (CardSim::field(received.xml, QStringLiteral("RRN")) == rrn)
            advised << CardSim::field(received.xml, QStringLiteral("Type")) + QLatin1Char('/')
                    + CardSim::field(received.xml, QStringLiteral("RepeatCount"));
    }
    return advised;
}

// The stand-in's copies of a basket's tenders: "title amount", with " void" when it holds them as
// void.
QStringList heldTendersOf(SaleWorld& world, const QString& basketGuid)
{
    QStringList out;
    for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "basket_guid") != basketGuid)
            continue;
        out << jsonText(record, "title") + QLatin1Char(' ') + jsonText(record, "amount")
                + (jsonText(record, "deleted_at").isEmpty() ? QString() : QStringLiteral(" void"));
    }
    out.sort();
    return out;
}

// What the stand-in books as paid for a basket: the tenders it holds that are not void, in cents.
qint64 heldTakings(SaleWorld& world, const QString& basketGuid)
{
    qint64 sum = 0;
    for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "basket_guid") == basketGuid && jsonText(record, "deleted_at").isEmpty())
            sum += qRound64(jsonText(record, "amount").toDouble() * 100);
    }
    return sum;
}

// Back on the payment screen: the payment is left; the cancelled payment's screen shows, and its
// "Done" closes it.
bool leaveAndConfirm(SaleWorld& world, TillPaymentScreen* payment, QString* title = nullptr)
{
    if (!person::click(payment->findChild<QWidget*>(QStringLiteral("backButton"))))
        return false;
    TillPaymentCompleteScreen* complete = nullptr;
    if (!waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr; }, 10000))
        return false;
    if (title)
        *title = complete->titleText();
    if (!person::click(complete->findChild<QWidget*>(QStringLiteral("doneButton"))))
        return false;
    return waitUntil([&] { return !openModal<TillPaymentCompleteScreen>(world.window()); }, 10000);
}

} // namespace

class TestCardFaults : public QObject
{
    Q_OBJECT

private slots:
    void aCardPaymentCutShortIsReversedAtTheNextStart_data();
    void aCardPaymentCutShortIsReversedAtTheNextStart();
    void aCardVoidedWhileItsPostIsOutReachesTheBackend();
    void aTillStartedOfflineSettlesTheStoppedPaymentOnceBack();
    void eachApprovalGetsExactlyOneAdvice();
    void approvalsAcrossTheClockGoingBackKeepTheirOwnRrns_data();
    void approvalsAcrossTheClockGoingBackKeepTheirOwnRrns();
    void aDeclinedAccountPaymentPrintsItsSlip();
    void anAdviceAnotherTillStillHoldsGoesFromHereAsARepeat();
    void aFinalReleasedDuringAPassGoesAsARepeatAfterAStop();
    void approvalsAtTwoTillsEachGetOneFirstFinal();
    void approvalsSettleOnceThroughCardServiceAndBackendFaults();
    void aDeliveryReportedWhileTheFirstReportIsOutReachesTheBackend();
    void aDeliveryAfterARefusedFirstReportBringsTheMessage();
    void aDeliveryAtAnotherTillCountsForAnAdviceWithAnUnsentChange();
    void aDeliveryAtAnotherTillCountsForAnAdviceChangedWhileItsDownloadIsOut();
    void anApprovalAnsweredAfterItsStoreClosedGoesOnlyFromThatStore();
    void aCardTenderWhoseAnswerWasLostReachesTheBackendAfterItsWait();
};

// Cash was taken for part of the sale, then the card for more, and the till stopped before the
// sale completed: with the card approved, or with its request still out. At the next start the card
// service gets the Reverse of the approval, once; the card tender (if any) is void here and at the
// backend; the cashier reads what was reversed; the sale is on the till with its lines and its cash
// still paid, and the payment screen asks only for the rest. Finishing it sends the sale once.
void TestCardFaults::aCardPaymentCutShortIsReversedAtTheNextStart_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("approved") << true;
    QTest::newRow("request out") << false;
}

void TestCardFaults::aCardPaymentCutShortIsReversedAtTheNextStart()
{
    QFETCH(bool, answered);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    QVERIFY(world.scan(QStringLiteral("6001234000028")));
    const auto basket = world.basket();
    const QString basketGuid = basket->guid.value_or(QString());
    const qsizetype lineCount = qsizetype(world.lines().size());
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    const qint64 totalCents = payment->session().totalCents();
    QVERIFY(totalCents > 1500);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "5"}}));
    QVERIFY(person::click(payment->mainButton()));
    QVERIFY(waitUntil(
        [&] { return payment->session().totalPaidCents() == 500 && !payment->session().isLoading(); }, 10000));
    if (!answered)
        world.card().script(
            CardSim::Kind::auth, {CardSim::Step {.action = CardSim::Step::Action::delay, .delayMs = 4000}});
    QVERIFY(SaleWorld::choose(payment, {{"PAX", "10"}}));
    QVERIFY(person::click(payment->mainButton()));
    QVERIFY(waitUntil([&] { return world.card().receivedOf(CardSim::Kind::auth).size() == 1; }, 10000));
    if (answered)
        QVERIFY(waitUntil(
            [&] { return payment->session().totalPaidCents() == 1500 && !payment->session().isLoading(); }, 10000));
    const QString rrn = CardSim::field(world.card().receivedOf(CardSim::Kind::auth)[0].xml, QStringLiteral("RRN"));
    if (answered)
        QVERIFY(waitUntil(
            [&] { return world.held(basketGuid).tenders == 2 && PaymentWrites::instance().isIdle(); }, 10000));
    else
        QVERIFY(waitUntil([&] { return world.held(basketGuid).tenders == 1; }, 10000));

    ShownToasts toasts;
    QVERIFY(world.restart());
    QVERIFY2(waitUntil([&] { return adviceTypesFor(world.card(), rrn).size() == 1; }, 10000),
        qPrintable(adviceTypesFor(world.card(), rrn).join(',')));
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    // The cashier is told what the till reversed on its own.
    QTRY_VERIFY2(toasts.seen.contains(QStringLiteral("Card Payment Reversed: The last sale did not finish: its card "
                                                     "payment of 10.00 was reversed.")),
        qPrintable(toasts.seen.join('\n')));
    // With the card tender stored, the cashier is also told what stays paid on the sale.
    if (answered)
        QVERIFY2(toasts.seen.join('\n').contains(QStringLiteral("Sale Not Finished: The till stopped during a "
                                                                "payment. The sale is on the till to finish, with what "
                                                                "was taken still paid: Cash 5.00")),
            qPrintable(toasts.seen.join('\n')));

    // The cash stands, the card tender is void.
    QStringList here;
    for (const auto& tender : service<TenderBloc>().tendersOf(basketGuid))
        here << tender->title.value_or(QString()) + QLatin1Char(' ') + money::text(money::cents(tender->amount))
                + (tender->deletedAt.isValid() ? QStringLiteral(" void") : QString());
    here.sort();
    QCOMPARE(here, answered ? QStringList({"Cash 5.00", "PAX 10.00 void"}) : QStringList({"Cash 5.00"}));
    if (answered)
        QTRY_COMPARE_WITH_TIMEOUT(heldTendersOf(world, basketGuid), QStringList({"Cash 5.0", "PAX 10.0 void"}), 10000);
    QCOMPARE(heldTakings(world, basketGuid), 500);

    // The till shows the sale again, its lines as they were, and the payment asks for the rest.
    QVERIFY(world.basket());
    QCOMPARE(world.basket()->guid.value_or(QString()), basketGuid);
    QCOMPARE(qsizetype(world.lines().size()), lineCount);
    payment = world.openPayment();
    QVERIFY(payment);
    const qint64 restCents = totalCents - 500;
    QCOMPARE(payment->mainButtonText(), QStringLiteral("Pay 0.00 of %1").arg(money::text(restCents)));
    QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
    VTextFieldCurrency* cash = payment->amountField(QStringLiteral("Cash"));
    QVERIFY(cash);
    QCOMPARE(cash->text(), money::text(restCents));
    // Typed as the shop's keyboard writes it.
    QVERIFY(person::erase(cash));
    QVERIFY(person::typeInto(cash, money::text(restCents).replace(QLatin1Char('.'), QLatin1Char(','))));
    QVERIFY(person::leaveByTab());
    QCOMPARE(payment->mainButtonText(), QStringLiteral("Complete Sale"));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
    QVERIFY(world.done(complete, basket));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    // The stand-in has the sale once, paid in full: the cash of both parts, the card void.
    QTRY_COMPARE_WITH_TIMEOUT(world.held(basketGuid).status, QStringLiteral("3"), 10000);
    QCOMPARE(world.held(basketGuid).baskets, 1);
    // A line whose answer a busy machine timed out is held back a while, then sent
    // again by the till's own retry: it may land after the sale's status.
    QTRY_COMPARE_WITH_TIMEOUT(world.held(basketGuid).lines, int(lineCount), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(heldTakings(world, basketGuid), totalCents, 10000);
    QStringList wanted {
        QStringLiteral("Cash 5.0"), QStringLiteral("Cash ") + QString::number(double(restCents) / 100.0)};
    if (answered)
        wanted << QStringLiteral("PAX 10.0 void");
    wanted.sort();
    QCOMPARE(heldTendersOf(world, basketGuid), wanted);
    int deletes = 0;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/tenders")))
        deletes += recorded.request.method == "DELETE" ? 1 : 0;
    QCOMPARE(deletes, 0);
    QCOMPARE(world.duplicatePosts(), QStringList());
    // One authorisation, one Reverse; another start sends nothing more.
    QCOMPARE(world.card().receivedOf(CardSim::Kind::auth).size(), 1);
    const auto advices = world.store().box(QStringLiteral("adviseBox"))->valuesAs<Advise>();
    QCOMPARE(advices.size(), std::size_t(1));
    QVERIFY(waitUntil([&] { return advices.front()->deletedAt.isValid(); }, 10000));
    QVERIFY(world.restart());
    QTest::qWait(500);
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
}

// The backend is slow: the card tender of a part payment is still being POSTed when the cashier
// leaves the payment and presses "Done". The card service gets the Reverse, and the backend ends
// with the approval and its reversal as void, nothing booked as paid, the void sent after the POST.
void TestCardFaults::aCardVoidedWhileItsPostIsOutReachesTheBackend()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto basket = world.basket();
    const QString basketGuid = basket->guid.value_or(QString());
    world.backend->setFault(QStringLiteral("/tenders"), DevBackend::delayFault(2500));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"PAX", "10"}}));
    QVERIFY(person::click(payment->mainButton()));
    QVERIFY(waitUntil(
        [&] { return payment->session().totalPaidCents() == 1000 && !payment->session().isLoading(); }, 10000));
    QCOMPARE(world.card().receivedOf(CardSim::Kind::auth).size(), 1);
    const QString rrn = CardSim::field(world.card().receivedOf(CardSim::Kind::auth)[0].xml, QStringLiteral("RRN"));
    // The card tender's POST is at the backend, its answer not back.
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->requestsTo(QStringLiteral("/tenders")).size(), 1, 10000);
    QCOMPARE(world.held(basketGuid).tenders, 0);

    QString title;
    QVERIFY(leaveAndConfirm(world, payment, &title));
    QCOMPARE(title, QStringLiteral("Cancelled"));
    // Left with the POST still out: its answer goes now rather than at the end of its delay.
    world.backend->releaseHeldAnswers();
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}), 10000);

    // Every card record of the basket is void at the backend: the shop took nothing.
    QTRY_COMPARE_WITH_TIMEOUT(
        heldTendersOf(world, basketGuid), QStringList({"PAX -10.0 void", "PAX 10.0 void"}), 15000);
    QCOMPARE(heldTakings(world, basketGuid), 0);
    // The void of the approval went after its POST, as an update of the record.
    QStringList sent;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/tenders")))
        sent << QString::fromLatin1(recorded.request.method);
    QVERIFY2(sent.indexOf(QStringLiteral("PATCH")) > sent.indexOf(QStringLiteral("POST")), qPrintable(sent.join(',')));
    QCOMPARE(world.duplicatePosts(), QStringList());
    // The till shows the basket unpaid.
    QCOMPARE(service<TenderBloc>().standingTendersOf(basketGuid).size(), std::size_t(0));
}

// A part payment (cash and card) is at the backend when the till stops; it starts again with the
// backend out of reach. The card service gets the Reverse, the cashier is told what was reversed and
// that the sale waits with its cash, and once the backend is back (a tap on the offline badge) the
// card's void reaches it: it books the cash only.
void TestCardFaults::aTillStartedOfflineSettlesTheStoppedPaymentOnceBack()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto basket = world.basket();
    const QString basketGuid = basket->guid.value_or(QString());
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "5"}, {"PAX", "10"}}));
    QVERIFY(person::click(payment->mainButton()));
    QVERIFY(waitUntil(
        [&] { return payment->session().totalPaidCents() == 1500 && !payment->session().isLoading(); }, 10000));
    const QString rrn = CardSim::field(world.card().receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    QVERIFY(
        waitUntil([&] { return world.held(basketGuid).tenders == 2 && PaymentWrites::instance().isIdle(); }, 10000));
    QCOMPARE(heldTakings(world, basketGuid), 1500);

    QVERIFY(world.backend->setRefusingConnections(true));
    ShownToasts toasts;
    QVERIFY(world.restart());
    QVERIFY2(toasts.seen.join('\n').contains(QStringLiteral("Sale Not Finished: The till stopped during a payment. The "
                                                            "sale is on the till to finish, with what was taken still "
                                                            "paid: Cash 5.00")),
        qPrintable(toasts.seen.join('\n')));
    QVERIFY2(toasts.seen.join('\n').contains(
                 QStringLiteral("The last sale did not finish: its card payment of 10.00 was reversed.")),
        qPrintable(toasts.seen.join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}), 10000);
    QCOMPARE(service<TenderBloc>().standingTendersOf(basketGuid).size(), std::size_t(1));
    // Nothing reached the backend yet: it still books the part payment.
    QTest::qWait(300);
    QCOMPARE(heldTakings(world, basketGuid), 1500);

    QVERIFY(world.backend->setRefusingConnections(false));
    auto* bar = world.window()->findChild<VNavigationBar*>();
    QVERIFY(bar);
    QWidget* badge = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (badge = world.window()->findChild<QWidget*>(QStringLiteral("offlineBadge"))) != nullptr, 10000);
    QVERIFY(person::click(badge));
    QTRY_COMPARE_WITH_TIMEOUT(heldTendersOf(world, basketGuid), QStringList({"Cash 5.0", "PAX 10.0 void"}), 20000);
    QCOMPARE(heldTakings(world, basketGuid), 500);
    int deletes = 0;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/tenders")))
        deletes += recorded.request.method == "DELETE" ? 1 : 0;
    QCOMPARE(deletes, 0);
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
}

// Random card payments on one till: paid in full, declined then paid in cash, part-paid by card and
// left, part-paid by card and finished in cash. Every approval the card service gave gets one
// advice: the Final of a completed sale, the Reverse of a cancelled one; the backend books exactly
// the card money of the completed sales.
void TestCardFaults::eachApprovalGetsExactlyOneAdvice()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QRandomGenerator random(20261219);
    enum Case { paidByCard, declinedThenCash, leftAfterCard, cardThenCash };
    QHash<QString, QString> expected; // RRN: the advice it must get
    QStringList rounds;
    qint64 cardBooked = 0;
    // Each case twice, in a random order.
    QList<int> order {0, 1, 2, 3, 0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), random);
    for (int round = 0; round < int(order.size()); ++round) {
        const Case kind = Case(order[round]);
        const QString where = QStringLiteral("round %1, case %2").arg(round).arg(int(kind));
        // Still water: no promotion comes after the scan to change the total.
        QVERIFY2(world.scan(QStringLiteral("6001234000028")), qPrintable(where));
        const auto sale = world.basket();
        QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("15.00"));
        const qint64 total = money::cents(sale->incl);
        QCOMPARE(total, 1500);
        const int authsBefore = int(world.card().receivedOf(CardSim::Kind::auth).size());
        TillPaymentScreen* payment = world.openPayment();
        QVERIFY2(payment, qPrintable(where));
        const qint64 part = 100 * (1 + random.bounded(int(total / 100) - 1));
        if (kind == declinedThenCash)
            world.card().script(
                CardSim::Kind::auth, {CardSim::Step {CardSim::Step::Action::decline, QStringLiteral("05")}});
        const QString cardAmount = kind == paidByCard || kind == declinedThenCash ? QString() : money::text(part);
        QVERIFY2(SaleWorld::choose(payment, {{"PAX", cardAmount}}), qPrintable(where));
        QVERIFY(person::click(payment->mainButton()));
        QVERIFY2(waitUntil([&] { return int(world.card().receivedOf(CardSim::Kind::auth).size()) == authsBefore + 1; },
                     10000),
            qPrintable(where));
        const QString rrn
            = CardSim::field(world.card().receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
        rounds << where + QStringLiteral(": ") + rrn;
        if (kind == paidByCard) {
            TillPaymentCompleteScreen* complete = nullptr;
            QVERIFY2(
                waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr; },
                    10000),
                qPrintable(where));
            QVERIFY2(world.done(complete, sale), qPrintable(where));
            expected.insert(rrn, QStringLiteral("Final"));
            cardBooked += total;
            continue;
        }
        QVERIFY2(waitUntil([&] { return !payment->session().isLoading(); }, 10000), qPrintable(where));
        if (kind == declinedThenCash) {
            QCOMPARE(payment->session().totalPaidCents(), 0);
            // The card is taken off the payment if it is still chosen, and cash given.
            for (const auto& chosen : payment->session().chosen()) {
                if (chosen.method && chosen.method->name == QLatin1String("PAX"))
                    QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}}));
            }
            QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
            QCOMPARE(int(world.card().receivedOf(CardSim::Kind::auth).size()), authsBefore + 1);
            TillPaymentCompleteScreen* complete = world.complete(payment);
            QVERIFY2(complete, qPrintable(where));
            QVERIFY2(world.done(complete, sale), qPrintable(where));
            QCOMPARE(int(world.card().receivedOf(CardSim::Kind::auth).size()), authsBefore + 1);
            continue;
        }
        QVERIFY2(waitUntil([&] { return payment->session().totalPaidCents() == part; }, 10000), qPrintable(where));
        if (kind == leftAfterCard) {
            QString title;
            QVERIFY2(leaveAndConfirm(world, payment, &title), qPrintable(where));
            QCOMPARE(title, QStringLiteral("Cancelled"));
            expected.insert(rrn, QStringLiteral("Reverse"));
            // The sale stays open with nothing paid: it is paid in cash.
            QTRY_VERIFY(world.basket() == sale && sale->status == 1);
            TillPaymentScreen* again = world.openPayment();
            QVERIFY2(again, qPrintable(where));
            QVERIFY(SaleWorld::choose(again, {{"Cash", ""}}));
            TillPaymentCompleteScreen* complete = world.complete(again);
            QVERIFY2(complete, qPrintable(where));
            QVERIFY2(complete->amountText() == money::text(total),
                qPrintable(where + QStringLiteral(" shows ") + complete->amountText() + QStringLiteral(" of ")
                    + money::text(total) + QStringLiteral(" discount ") + QString::number(sale->discount.value_or(0))
                    + QLatin1Char('\n') + rounds.join('\n')));
            QVERIFY2(world.done(complete, sale), qPrintable(where));
            continue;
        }
        QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
        TillPaymentCompleteScreen* complete = world.complete(payment);
        QVERIFY2(complete, qPrintable(where));
        QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
        QVERIFY2(world.done(complete, sale), qPrintable(where));
        QCOMPARE(int(world.card().receivedOf(CardSim::Kind::auth).size()), authsBefore + 1);
        expected.insert(rrn, QStringLiteral("Final"));
        cardBooked += part;
    }

    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 30000));
    QVERIFY(waitUntil(
        [&] {
            for (const auto& advice : world.store().box(QStringLiteral("adviseBox"))->valuesAs<Advise>()) {
                if (!advice->deletedAt.isValid())
                    return false;
            }
            return true;
        },
        15000));
    int approvals = 0;
    for (const auto& auth : world.card().receivedOf(CardSim::Kind::auth)) {
        const QString rrn = CardSim::field(auth.xml, QStringLiteral("RRN"));
        if (!expected.contains(rrn)) {
            QVERIFY2(adviceTypesFor(world.card(), rrn).isEmpty(),
                qPrintable(rrn + QStringLiteral(": ") + adviceTypesFor(world.card(), rrn).join(',') + QLatin1Char('\n')
                    + rounds.join('\n')));
            continue;
        }
        ++approvals;
        QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({expected.value(rrn)}));
    }
    QCOMPARE(approvals, int(expected.size()));
    // The backend books the card money of the completed sales, and each sale paid its total.
    qint64 heldCard = 0;
    for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "title") == QLatin1String("PAX") && jsonText(record, "deleted_at").isEmpty())
            heldCard += qRound64(jsonText(record, "amount").toDouble() * 100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(heldCard, cardBooked, 10000);
    QCOMPARE(world.duplicatePosts(), QStringList());
}

void TestCardFaults::approvalsAcrossTheClockGoingBackKeepTheirOwnRrns_data()
{
    QTest::addColumn<QList<QDateTime>>("readings");
    const QDate day(2026, 4, 5);
    // The hour the end of daylight saving repeats: the same wall-clock reading an hour apart.
    QTest::newRow("the repeated hour") << QList<QDateTime> {
        QDateTime(day, QTime(2, 30, 0), Qt::OffsetFromUTC, 13 * 3600),
        QDateTime(day, QTime(2, 30, 0), Qt::OffsetFromUTC, 12 * 3600),
        QDateTime(day, QTime(2, 30, 1), Qt::OffsetFromUTC, 12 * 3600)};
    // The clock corrected an hour back between two payments.
    QTest::newRow("the clock put back") << QList<QDateTime> {
        QDateTime(day, QTime(15, 0, 0)), QDateTime(day, QTime(14, 0, 0)), QDateTime(day, QTime(15, 0, 0))};
}

// Three card sales while the wall clock goes back an hour: each authorisation has an RRN of its
// own, each gets exactly one Final, and the backend books each card tender once.
void TestCardFaults::approvalsAcrossTheClockGoingBackKeepTheirOwnRrns()
{
    QFETCH(QList<QDateTime>, readings);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QDateTime reading;
    VUVEZBloc::setRrnClock([&] { return reading; });
    const auto restore = qScopeGuard([] { VUVEZBloc::setRrnClock({}); });
    QStringList rrns;
    QStringList sold;
    for (const QDateTime& at : readings) {
        reading = at;
        QVERIFY(world.scan(QStringLiteral("6001234000028")));
        const auto sale = world.basket();
        QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("15.00"));
        const int authsBefore = int(world.card().receivedOf(CardSim::Kind::auth).size());
        TillPaymentScreen* payment = world.openPayment();
        QVERIFY(payment);
        QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}}));
        QVERIFY(person::click(payment->mainButton()));
        QVERIFY(waitUntil(
            [&] { return int(world.card().receivedOf(CardSim::Kind::auth).size()) == authsBefore + 1; }, 10000));
        rrns << CardSim::field(world.card().receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
        TillPaymentCompleteScreen* complete = nullptr;
        QVERIFY(waitUntil(
            [&] { return (complete = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr; }, 10000));
        QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
        QVERIFY(world.done(complete, sale));
        sold << sale->guid.value_or(QString());
    }
    QCOMPARE(QSet<QString>(rrns.begin(), rrns.end()).size(), rrns.size());

    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 30000));
    QVERIFY(waitUntil(
        [&] {
            for (const auto& advice : world.store().box(QStringLiteral("adviseBox"))->valuesAs<Advise>()) {
                if (!advice->deletedAt.isValid())
                    return false;
            }
            return true;
        },
        15000));
    for (const QString& rrn : rrns)
        QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({QStringLiteral("Final")}));
    // Each sale's card tender carries the RRN of its own authorisation, and the backend books one
    // card tender per sale.
    for (int i = 0; i < int(sold.size()); ++i) {
        QStringList ofSale;
        for (const auto& tender : service<TenderBloc>().tendersOf(sold.at(i))) {
            if (tender->title == QStringLiteral("PAX") && !tender->deletedAt.isValid())
                ofSale << tender->rrn.value_or(QString());
        }
        QCOMPARE(ofSale, QStringList {rrns.at(i)});
    }
    QTRY_VERIFY(waitUntil(
        [&] {
            int held = 0;
            for (const auto& record : world.backend->records(QStringLiteral("/tenders")))
                held += sold.contains(jsonText(record, "basket_guid")) && jsonText(record, "title") == "PAX"
                        && jsonText(record, "deleted_at").isEmpty()
                    ? 1
                    : 0;
            return held == int(sold.size());
        },
        15000));
}

// A customer pays towards the account by card and the card service declines it: the cashier is
// told, the failed account-payment slip prints, nothing is booked (no payment, no advice, the
// balance as it was) and the dialog stays for another try.
void TestCardFaults::aDeclinedAccountPaymentPrintsItsSlip()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    world.card().script(CardSim::Kind::auth, {CardSim::Step {CardSim::Step::Action::decline, QStringLiteral("05")}});
    const int jobsBefore = int(world.printer().jobs().size());
    QVERIFY(person::press(world.till(), QStringLiteral("Account Payment")));
    TillCustomerPaymentScreen* account = nullptr;
    QTRY_VERIFY((account = openModal<TillCustomerPaymentScreen>(world.window())) != nullptr);
    QTest::qWait(400);
    account->selectCustomer(QStringLiteral("demo-customer-cafe"));
    QVERIFY(person::typeInto(account->amountField(), QStringLiteral("40")));
    QVERIFY(person::typeInto(account->referenceField(), QStringLiteral("June")));
    PaymentMethodTile* pax = nullptr;
    for (PaymentMethodTile* tile : account->tiles())
        pax = tile->method() && tile->method()->name == QLatin1String("PAX") ? tile : pax;
    QVERIFY(pax);
    QVERIFY(person::click(pax));
    QVERIFY(person::press(account, QStringLiteral("Complete Payment")));

    QTRY_COMPARE_WITH_TIMEOUT(int(world.printer().jobs().size()), jobsBefore + 1, 10000);
    const QString paper = PrinterSim::renderText(world.printer().jobs().last());
    for (const char* expected : {"UNSUCCESSFUL TRANSACTION", "TRANSACTION UNSUCCESSFUL", "40.00"})
        QVERIFY2(paper.contains(QLatin1String(expected)), qPrintable(paper));
    QStringList toasts;
    for (VToastCard* card : VToastService::instance().cards(world.window()))
        toasts << card->content().title;
    QVERIFY2(toasts.contains(QStringLiteral("Payment Failed")), qPrintable(toasts.join(',')));
    QCOMPARE(openModal<TillCustomerPaymentScreen>(world.window()), account);
    QCOMPARE(world.card().receivedOf(CardSim::Kind::auth).size(), 1);
    QTest::qWait(300);
    QCOMPARE(world.card().receivedOf(CardSim::Kind::advice).size(), 0);
    for (const auto& basket : world.store().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
        QVERIFY2(basket->status != 5, "a declined account payment is kept");
    for (const auto& record : world.backend->records(QStringLiteral("/baskets")))
        QVERIFY2(jsonText(record, "status") != QLatin1String("5"), "the backend holds a declined account payment");
    for (const auto& community : world.store().box(QStringLiteral("communityBox"))->valuesAs<Community>()) {
        if (community->guid == QLatin1String("demo-customer-cafe"))
            QCOMPARE(money::cents(community->currentBalance), 0);
    }
}

QTEST_MAIN(TestCardFaults)
// Both tills of the company use one card terminal account, so each downloads the other's advices.
// The first till's Final went out and the card service did not acknowledge it; the till closes
// with it undelivered, and the second till, started, finds it at the backend. It sends it as a
// repeat (the service may have the first), and once it is delivered the first till, started again,
// takes the delivery from the backend and sends nothing more.
void TestCardFaults::anAdviceAnotherTillStillHoldsGoesFromHereAsARepeat()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    card.setDefault(CardSim::Kind::advice, CardSim::Step {CardSim::Step::Action::decline, QStringLiteral("05")});
    QString failed;
    QVERIFY2(world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed), qPrintable(failed));
    QCOMPARE(card.receivedOf(CardSim::Kind::auth).size(), 1);
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth)[0].xml, QStringLiteral("RRN"));
    QTRY_VERIFY_WITH_TIMEOUT(!advisedAs(card, rrn).isEmpty(), 10000);
    // The backend has the advice, undelivered.
    const auto atBackend = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/advises"))) {
            if (CardSim::field(jsonText(record, "xml"), QStringLiteral("RRN")) == rrn)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(atBackend(), 10000);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QVERIFY(!VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid());

    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")));
    QTRY_COMPARE_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).size(), std::size_t(1), 10000);
    card.setDefault(CardSim::Kind::advice, CardSim::Step {});
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid(), 10000);
    const QStringList fromHere = advisedAs(card, rrn);
    QCOMPARE(fromHere.count(QStringLiteral("Final/0")), 1);
    QVERIFY2(fromHere.last() != QLatin1String("Final/0"), qPrintable(fromHere.join(", ")));
    // The delivery reaches the backend.
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->isUploaded, 10000);

    QVERIFY(world.restart(QStringLiteral("TuvanePOS")));
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid(), 10000);
    // A few passes of the first till go by.
    QTest::qWait(500);
    QCOMPARE(advisedAs(card, rrn), fromHere);
    QCOMPARE(world.duplicatePosts(), QStringList());
}

// A pass reads the queue while the second sale's card is out: that sale's advice is held then, and
// the pass is waiting for the card service's answer to the first sale's Final when the second sale
// completes and releases its own. The same pass sends it, and the till stops before its answer.
// The next start sends it again as a repeat: the card service has one first Final of each sale.
void TestCardFaults::aFinalReleasedDuringAPassGoesAsARepeatAfterAStop()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    using Step = CardSim::Step;
    // The first sale's Final waits at the till: the service declines it for now.
    card.setDefault(CardSim::Kind::advice, Step {Step::Action::decline, QStringLiteral("05")});
    QString failed;
    QVERIFY2(world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed), qPrintable(failed));
    const QString first = CardSim::field(card.receivedOf(CardSim::Kind::auth)[0].xml, QStringLiteral("RRN"));
    QTRY_VERIFY_WITH_TIMEOUT(!advisedAs(card, first).isEmpty(), 10000);

    card.script(CardSim::Kind::auth, {Step {.action = Step::Action::delay, .delayMs = 800}});
    QVERIFY(world.scan(QStringLiteral("6001234000028")));
    const auto second = world.basket();
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}}));
    QVERIFY(person::click(payment->mainButton()));
    QTRY_COMPARE_WITH_TIMEOUT(card.receivedOf(CardSim::Kind::auth).size(), 2, 10000);
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth)[1].xml, QStringLiteral("RRN"));
    QCOMPARE(VUVEZSafBlock::advicesFor(rrn).size(), std::size_t(1));
    QVERIFY(VUVEZSafBlock::isHeld(*VUVEZSafBlock::advicesFor(rrn).front()));
    // Two more declines of the first Final: the pass now out began with the second one held.
    const qsizetype before = advisedAs(card, first).size();
    QTRY_VERIFY_WITH_TIMEOUT(advisedAs(card, first).size() >= before + 2, 10000);
    // That pass waits for the first Final's answer; the second sale's Final is not answered
    // before the till stops.
    card.script(CardSim::Kind::advice,
        {Step {.action = Step::Action::delay, .delayMs = 2500}, Step {.action = Step::Action::delay, .delayMs = 2500}});
    card.setDefault(CardSim::Kind::advice, Step {});
    TillPaymentCompleteScreen* complete = nullptr;
    QVERIFY(
        waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr; }, 10000));
    QVERIFY(!VUVEZSafBlock::isHeld(*VUVEZSafBlock::advicesFor(rrn).front()));
    QVERIFY(world.done(complete, second));
    QTRY_VERIFY_WITH_TIMEOUT(!advisedAs(card, rrn).isEmpty(), 10000);
    QCOMPARE(advisedAs(card, rrn), QStringList {QStringLiteral("Final/0")});

    QVERIFY(world.restart());
    QTRY_VERIFY_WITH_TIMEOUT(!VUVEZSafBlock::advicesFor(rrn).empty()
            && VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid()
            && VUVEZSafBlock::advicesFor(first).front()->deletedAt.isValid(),
        20000);
    const QStringList advised = advisedAs(card, rrn);
    QCOMPARE(advised.count(QStringLiteral("Final/0")), 1);
    QVERIFY2(advised.size() == 2 && advised.last() == QLatin1String("Final/1"), qPrintable(advised.join(", ")));
    QCOMPARE(advisedAs(card, first).count(QStringLiteral("Final/0")), 1);
}

// Card sales at the two tills of one card terminal account, in a random order, with the card
// service declining advices for a while, answering late while the till stops, and the tills taking
// turns. Once the service takes advices again and each till has run, every approval has one first
// Final at most (every other send of it says it is a repeat), no Reverse, and is delivered at
// each till that holds it.
void TestCardFaults::approvalsAtTwoTillsEachGetOneFirstFinal()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    using Step = CardSim::Step;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QString tills[] = {QStringLiteral("TuvanePOS"), QStringLiteral("SecondTill")};
    int at = 0;
    bool secondStarted = false;
    QStringList steps;
    const auto startTill = [&](int till) -> bool {
        at = till;
        if (till == 1 && !secondStarted) {
            secondStarted = true;
            return world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")) != nullptr;
        }
        return world.restart(tills[till]) != nullptr;
    };
    enum Fault { none, declined, lateThenStop, declinedThenOtherTill };
    for (int round = 0; round < 8; ++round) {
        const Fault fault = Fault(random.bounded(4));
        const int till = random.bounded(2);
        if (till != at)
            QVERIFY2(startTill(till), qPrintable(steps.join('\n')));
        card.setDefault(CardSim::Kind::advice,
            fault == declined || fault == declinedThenOtherTill ? Step {Step::Action::decline, QStringLiteral("05")}
                                                                : Step {});
        if (fault == lateThenStop)
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::delay, .delayMs = 1500}});
        const qsizetype advices = card.receivedOf(CardSim::Kind::advice).size();
        QString failed;
        QVERIFY2(world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed),
            qPrintable(QStringLiteral("seed %1 round %2: %3\n").arg(seed).arg(round).arg(failed) + steps.join('\n')));
        const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
        steps << QStringLiteral("round %1 at %2: %3, fault %4").arg(round).arg(tills[till], rrn).arg(int(fault));
        if (fault == none)
            continue;
        QVERIFY(waitUntil([&] { return card.receivedOf(CardSim::Kind::advice).size() > advices; }, 10000));
        if (fault == lateThenStop)
            QVERIFY2(startTill(at), qPrintable(steps.join('\n')));
        else if (fault == declinedThenOtherTill)
            QVERIFY2(startTill(1 - at), qPrintable(steps.join('\n')));
    }
    card.setDefault(CardSim::Kind::advice, Step {});
    // Each till in turn, until neither holds an advice undelivered.
    const auto allDelivered = [] {
        for (const auto& advice : VUVEZSafBlock::adviseBox()->valuesAs<Advise>()) {
            if (!advice->deletedAt.isValid())
                return false;
        }
        return true;
    };
    for (int turn = 0; turn < 2; ++turn) {
        for (int till : {0, 1}) {
            if (till == 1 && !secondStarted)
                continue;
            QVERIFY2(startTill(till), qPrintable(steps.join('\n')));
            QVERIFY2(
                waitUntil(allDelivered, 15000), qPrintable(QStringLiteral("seed %1\n").arg(seed) + steps.join('\n')));
            QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
        }
    }
    for (const auto& auth : card.receivedOf(CardSim::Kind::auth)) {
        const QString rrn = CardSim::field(auth.xml, QStringLiteral("RRN"));
        const QStringList advised = advisedAs(card, rrn);
        // A stop may keep an advice marked ahead from going: its first send then says repeat.
        const bool once = !advised.isEmpty() && advised.count(QStringLiteral("Final/0")) <= 1
            && std::all_of(
                advised.begin(), advised.end(), [](const QString& a) { return a.startsWith(QLatin1String("Final/")); });
        QVERIFY2(once,
            qPrintable(
                QStringLiteral("seed %1: %2 advised %3\n").arg(seed).arg(rrn, advised.join(", ")) + steps.join('\n')));
    }
}

// The backend takes its time over a card sale's first advice report, and refuses the report of the
// advice's delivery, which the card service acknowledged meanwhile. The late answer to the first
// report does not count for the delivery: the next start reports it, so that the other till of the
// terminal, which knows the advice from the backend, never sends it to the card service again.
void TestCardFaults::aDeliveryReportedWhileTheFirstReportIsOutReachesTheBackend()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    // The first report is answered after the card service's answer to the Final, within the time
    // the till waits for it: long enough here that a busy machine does not give up on it first.
    setRequestTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(20000)});
    DevBackend::Fault late = DevBackend::delayFault(4000);
    late.times = 1;
    late.method = "POST";
    world.backend->setFault(QStringLiteral("/advises"), late);
    card.script(CardSim::Kind::advice, {CardSim::Step {.action = CardSim::Step::Action::delay, .delayMs = 2500}});
    const auto reports = [&] {
        int posted = 0;
        for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/advises")))
            posted += recorded.request.method == "POST" ? 1 : 0;
        return posted;
    };
    QVERIFY(world.scan(QStringLiteral("6001234000028")));
    const auto sale = world.basket();
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}}));
    QVERIFY(person::click(payment->mainButton()));
    QVERIFY(waitUntil([&] { return reports() >= 1; }, 10000));
    QCOMPARE(reports(), 1);
    DevBackend::Fault refused = DevBackend::statusFault(502);
    refused.times = 1;
    refused.method = "POST";
    world.backend->setFault(QStringLiteral("/advises"), refused);
    TillPaymentCompleteScreen* complete = nullptr;
    QVERIFY(
        waitUntil([&] { return (complete = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr; }, 10000));
    QCOMPARE(complete->titleText(), QStringLiteral("Sale Complete"));
    QVERIFY(world.done(complete, sale));
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid(), 10000);
    // The delivery's report was refused; then the first report's answer came.
    QTRY_VERIFY_WITH_TIMEOUT(reports() >= 2 && VUVEZSafBlock::advicesFor(rrn).front()->createdAt.isValid(), 20000);
    QCOMPARE(reports(), 2);
    const auto deliveredAtTheBackend = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/advises"))) {
            if (CardSim::field(jsonText(record, "xml"), QStringLiteral("RRN")) == rrn)
                return !jsonText(record, "deletedAt").isEmpty();
        }
        return false;
    };
    QVERIFY(!deliveredAtTheBackend());
    // The record still owes the backend its delivery.
    QVERIFY(!VUVEZSafBlock::advicesFor(rrn).front()->isUploaded);

    QVERIFY(world.restart());
    QTRY_VERIFY_WITH_TIMEOUT(deliveredAtTheBackend(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->isUploaded, 10000);
    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")));
    QTRY_COMPARE_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).size(), std::size_t(1), 10000);
    QVERIFY(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid());
    // A few passes of the second till go by.
    QTest::qWait(20 * VUVEZSafBlock::safPeriodMs());
    QCOMPARE(advisedAs(card, rrn), QStringList {QStringLiteral("Final/0")});
}

// The backend refuses a card sale's first advice report and takes the report of its delivery. The
// delivery settles the advice at the till only with the message at the backend too: the backend
// holds the approval once, with its message and delivered, and the other till of the terminal
// finds it delivered and sends nothing.
void TestCardFaults::aDeliveryAfterARefusedFirstReportBringsTheMessage()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    DevBackend::Fault refused = DevBackend::statusFault(502);
    refused.times = 1;
    refused.method = "POST";
    world.backend->setFault(QStringLiteral("/advises"), refused);
    QString failed;
    QVERIFY2(world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed), qPrintable(failed));
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->isUploaded, 10000);
    // The first report was the one refused; the delivery's was taken, once, and was the last. An
    // upload pass may send the undelivered advice again in between, as it should.
    QStringList reports;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/advises"))) {
        if (recorded.request.method != "POST")
            continue;
        bool delivered = false;
        for (const auto& [key, value] : recorded.form)
            delivered = delivered || (key == QLatin1String("deletedAt") && !value.isEmpty());
        reports << (delivered ? QStringLiteral("delivered") : QStringLiteral("undelivered"));
    }
    QVERIFY2(reports.size() >= 2, qPrintable(reports.join(',')));
    QCOMPARE(reports.first(), QStringLiteral("undelivered"));
    QCOMPARE(reports.count(QStringLiteral("delivered")), 1);
    QCOMPARE(reports.last(), QStringLiteral("delivered"));
    QStringList held;
    for (const auto& record : world.backend->records(QStringLiteral("/advises"))) {
        if (jsonText(record, "guid") == VUVEZSafBlock::advicesFor(rrn).front()->guid.value_or(QString()))
            held << CardSim::field(jsonText(record, "xml"), QStringLiteral("RRN")) + QLatin1Char('/')
                    + (jsonText(record, "deletedAt").isEmpty() ? QLatin1String("undelivered")
                                                               : QLatin1String("delivered"));
    }
    QCOMPARE(held, QStringList {rrn + QStringLiteral("/delivered")});

    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")));
    QTRY_COMPARE_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).size(), std::size_t(1), 10000);
    QVERIFY(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid());
    QTest::qWait(10 * VUVEZSafBlock::safPeriodMs());
    QCOMPARE(advisedAs(card, rrn), QStringList {QStringLiteral("Final/0")});
}

// As above, but the backend answers the first till's first report only after the Final went out
// and was declined, and then refuses its reports: the first till closes holding a change the
// backend has not heard of. Started again once the second till delivered the advice, it takes that
// delivery from the backend all the same, sends the approval no more, and reports what it held.
void TestCardFaults::aDeliveryAtAnotherTillCountsForAnAdviceWithAnUnsentChange()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    card.setDefault(CardSim::Kind::advice, CardSim::Step {CardSim::Step::Action::decline, QStringLiteral("05")});
    DevBackend::Fault late = DevBackend::delayFault(1500);
    late.times = 1;
    late.method = "POST";
    world.backend->setFault(QStringLiteral("/advises"), late);
    QString failed;
    QVERIFY2(world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed), qPrintable(failed));
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    QTRY_VERIFY_WITH_TIMEOUT(!advisedAs(card, rrn).isEmpty(), 10000);
    DevBackend::Fault refused = DevBackend::statusFault(502);
    refused.method = "POST";
    world.backend->setFault(QStringLiteral("/advises"), refused);
    // The late answer came: the backend has the advice, but not the send counted meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->createdAt.isValid(), 10000);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QVERIFY(!VUVEZSafBlock::advicesFor(rrn).front()->isUploaded);
    QVERIFY(!VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid());
    world.backend->clearFaults();

    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")));
    QTRY_COMPARE_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).size(), std::size_t(1), 10000);
    card.setDefault(CardSim::Kind::advice, CardSim::Step {});
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->isUploaded, 10000);
    const QStringList fromHere = advisedAs(card, rrn);
    QCOMPARE(fromHere.count(QStringLiteral("Final/0")), 1);

    QVERIFY(world.restart(QStringLiteral("TuvanePOS")));
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->deletedAt.isValid(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(VUVEZSafBlock::advicesFor(rrn).front()->isUploaded, 10000);
    QTest::qWait(10 * VUVEZSafBlock::safPeriodMs());
    QCOMPARE(advisedAs(card, rrn), fromHere);
    int held = 0;
    for (const auto& record : world.backend->records(QStringLiteral("/advises"))) {
        if (CardSim::field(jsonText(record, "xml"), QStringLiteral("RRN")) == rrn) {
            ++held;
            QVERIFY(!jsonText(record, "deletedAt").isEmpty());
        }
    }
    QCOMPARE(held, 1);
}

// This till's card sale is approved and its Final waits here (the till's advice task stands still);
// the backend refused its first report. The till's download of the advices is asked; while it is
// out, the upload pass reports the advice (so it has changed here since the download was asked),
// and another till of the terminal, which then finds it at the backend, sends the approval to the
// card service and reports the delivery. The download keeps this till's change and takes the other
// till's delivery all the same: the card service gets the approval's Final once, from the other
// till.
void TestCardFaults::aDeliveryAtAnotherTillCountsForAnAdviceChangedWhileItsDownloadIsOut()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    service<VUVEZSafBlock>().stopPrintingMap();
    DevBackend::Fault refused = DevBackend::statusFault(502);
    refused.method = "POST";
    world.backend->setFault(QStringLiteral("/advises"), refused);
    QString failed;
    QVERIFY2(world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed), qPrintable(failed));
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    QTRY_VERIFY(
        VUVEZSafBlock::advicesFor(rrn).size() == 1 && !VUVEZSafBlock::isHeld(*VUVEZSafBlock::advicesFor(rrn).front()));
    const std::shared_ptr<Advise> advice = VUVEZSafBlock::advicesFor(rrn).front();
    const QString guid = advice->guid.value_or(QString());
    const auto readsOfAdvices = [&] {
        int reads = 0;
        for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/advises")))
            reads += recorded.request.method == "GET" ? 1 : 0;
        return reads;
    };
    // The loading and the till's own refresh after it have read the advices: nothing else reads
    // them until this test does.
    QTRY_VERIFY_WITH_TIMEOUT(readsOfAdvices() >= 2, 10000);
    QTest::qWait(300);
    QVERIFY(!advice->isUploaded);

    // The download is asked; its answer is read from the backend a while later.
    DevBackend::Fault slow = DevBackend::delayFault(3000);
    slow.times = 1;
    slow.method = "GET";
    world.backend->setFault(QStringLiteral("/advises"), slow);
    const QDateTime askedAt = QDateTime::currentDateTime();
    RetrievalUtility retrieval;
    DetachedScreenContext context;
    bool downloaded = false;
    QCoro::Task<void> download
        = [](RetrievalUtility& retrieval, ScreenContext& context, bool& done) -> QCoro::Task<void> {
        co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertAdvises"), context);
        done = true;
    }(retrieval, context, downloaded);
    QTest::qWait(100);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QVERIFY(advice->isUploaded && advice->isSynced);
    QVERIFY(advice->updatedAt > askedAt);

    // The other till sends it (as a repeat: it took it from the backend) and reports it delivered.
    const CardHttpReply settled = awaitTask(postSoapEnvelope(QUrl(card.httpUrl()), adviceAsRepeat(advice->xml), 5000));
    QCOMPARE(settled.statusCode, 200);
    QCOMPARE(advisedAs(card, rrn), QStringList {QStringLiteral("Final/1")});
    QVERIFY(world.backend->applyWriteFromElsewhere(QStringLiteral("/advises"), "POST",
                {{QStringLiteral("guid"), guid},
                    {QStringLiteral("deletedAt"), VUVEZSafBlock::deletedAtText(QDateTime::currentDateTime())}})
        < 300);
    QVERIFY(!downloaded);
    // The download is read from the backend now, after the other till's delivery.
    world.backend->releaseHeldAnswers();
    awaitTask(std::move(download));
    QVERIFY(downloaded);
    QVERIFY(advice->deletedAt.isValid());

    // The till's advice task runs again: nothing more goes to the card service from here.
    service<VUVEZSafBlock>().startSafTask();
    QTest::qWait(10 * VUVEZSafBlock::safPeriodMs());
    QCOMPARE(advisedAs(card, rrn), QStringList {QStringLiteral("Final/1")});
}

// The card service is reached over plain HTTP and answers an authorisation late. While it is out,
// the till closes and the other till starts in its place on a store of its own; the approval comes
// while the other till runs. Its advice stays held in the first till's store: the other till's
// store never holds it and nothing of it goes from there. When the first till starts again, it
// settles the approval it holds: the card service gets it once, and the backend holds it once,
// reported from the first till's store for its own company and site.
void TestCardFaults::anApprovalAnsweredAfterItsStoreClosedGoesOnlyFromThatStore()
{
    SaleWorld world;
    CardSim& card = world.card();
    for (const char* site : {"demo-site-0001", "demo-site-0002"}) {
        for (const auto& [setting, value] :
            {std::pair {"vuvez_url", card.httpUrl()}, std::pair {"vuvez_client_type", QStringLiteral("WS")}}) {
            const QString guid = QStringLiteral("demo-card-%1-%2").arg(QLatin1String(setting), QLatin1String(site));
            QVERIFY(world.backend->applyWriteFromElsewhere(QStringLiteral("/settings"), "PATCH",
                        {{QStringLiteral("guid"), guid}, {QStringLiteral("value"), value}})
                < 300);
        }
    }
    QVERIFY(world.signInToTheTill());
    card.script(CardSim::Kind::auth, {CardSim::Step {.action = CardSim::Step::Action::delay, .delayMs = 3000}});
    QVERIFY(world.scan(QStringLiteral("6001234000028")));
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"PAX", ""}}));
    QVERIFY(person::click(payment->mainButton()));
    QTRY_COMPARE(card.receivedOf(CardSim::Kind::auth).size(), 1);
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
    QTRY_COMPARE_WITH_TIMEOUT(VUVEZSafBlock::heldAdvices().size(), std::size_t(1), 10000);
    const QString guid = VUVEZSafBlock::heldAdvices().front()->guid.value_or(QString());
    QVERIFY(!guid.isEmpty());

    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Harbour Kiosk")));
    // The approval has come by now.
    QTest::qWait(std::max<qint64>(0, 4000 - sinceAsked.elapsed()) + 10 * VUVEZSafBlock::safPeriodMs());
    QVERIFY(VUVEZSafBlock::advicesFor(rrn).empty());
    QVERIFY(advisedAs(card, rrn).isEmpty());
    int reports = 0;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/advises")))
        reports += formGuid(recorded.form) == guid ? 1 : 0;
    QCOMPARE(reports, 0);

    QVERIFY(world.restart(QStringLiteral("TuvanePOS")));
    QTRY_COMPARE_WITH_TIMEOUT(advisedAs(card, rrn).size(), qsizetype(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !VUVEZSafBlock::advicesFor(rrn).empty() && VUVEZSafBlock::advicesFor(rrn).front()->isUploaded, 10000);
    QTest::qWait(10 * VUVEZSafBlock::safPeriodMs());
    QCOMPARE(advisedAs(card, rrn).size(), qsizetype(1));
    QCOMPARE(advisedAs(card, rrn).front().section(QLatin1Char('/'), 0, 0), QStringLiteral("Reverse"));
    QStringList held;
    for (const auto& record : world.backend->records(QStringLiteral("/advises"))) {
        if (jsonText(record, "guid") == guid)
            held << jsonText(record, "cguid") + QLatin1Char('/') + jsonText(record, "sguid");
    }
    QCOMPARE(held, QStringList {QStringLiteral("demo-company-0001/demo-site-0001")});
}

// Card sales one after another with a fault drawn for each: the card service loses its answer to
// the Final, answers it too late, drops the connection with it, stops and starts again while it
// holds it, or declines it once; the backend answers the advice's first report late and refuses
// the report of its delivery, or is unreachable for the sale; and the till stops dead now and
// then, right after the sale or while its Final is out. Once the faults end, every approval was
// sent one first Final at most and every later send of it says it is a repeat (the counts rise),
// it has one advice at the till, delivered, and the backend knows that delivery; the approvals
// settled took what the card tenders took.
void TestCardFaults::approvalsSettleOnceThroughCardServiceAndBackendFaults()
{
    SaleWorld world;
    // An answer the card service does not give is given up on after a moment, not a minute.
    QCOMPARE(world.backend->applyWriteFromElsewhere(QStringLiteral("/settings"), "PATCH",
                 {{QStringLiteral("guid"), QStringLiteral("demo-card-vuvez_timeout-demo-site-0001")},
                     {QStringLiteral("value"), QStringLiteral("1500")}}),
        200);
    QVERIFY(world.signInToTheTill());
    CardSim& card = world.card();
    using Step = CardSim::Step;
    const quint32 seed = qEnvironmentVariableIsSet("TUVANE_CARD_SEED")
        ? quint32(qEnvironmentVariableIntValue("TUVANE_CARD_SEED"))
        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    enum Fault {
        none,
        lostAnswer,
        lateAnswer,
        dropped,
        serviceRestart,
        declinedOnce,
        reportRaced,
        backendDown,
        faults
    };
    static const char* const kFaultNames[] = {"none", "lost answer", "late answer", "connection dropped",
        "card service restarted", "declined once", "add report late, delivery report refused", "backend down"};
    QStringList steps;
    const auto where = [&] { return QStringLiteral("seed %1\n").arg(seed) + steps.join('\n'); };
    const int rounds = 14;
    for (int round = 0; round < rounds; ++round) {
        const Fault fault = Fault(random.bounded(int(faults)));
        const int stop = random.bounded(4); // 0, 1: none; 2: right after the sale; 3: with the Final out
        // A backend fault of the round before that found no request of its own stays out of this one.
        world.backend->clearFaults();
        switch (fault) {
        case lostAnswer:
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::neverAnswer}});
            break;
        case lateAnswer:
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::late, .delayMs = 2500}});
            break;
        case dropped:
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::dropConnection}});
            break;
        case serviceRestart:
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::delay, .delayMs = 1000}});
            break;
        case declinedOnce:
            card.script(CardSim::Kind::advice, {Step {Step::Action::decline, QStringLiteral("05")}});
            break;
        case reportRaced: {
            DevBackend::Fault late = DevBackend::delayFault(900);
            late.times = 1;
            late.method = "POST";
            world.backend->setFault(QStringLiteral("/advises"), late);
            // The Final's answer comes after the first report is at the backend.
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::delay, .delayMs = 1000}});
            break;
        }
        case none:
        case backendDown:
        case faults:
            break;
        }
        if (stop == 3 && fault == none)
            card.script(CardSim::Kind::advice, {Step {.action = Step::Action::delay, .delayMs = 1000}});
        if (fault == backendDown)
            world.backend->setRefusingConnections(true);
        const qsizetype advicesBefore = card.receivedOf(CardSim::Kind::advice).size();
        // The reports only: the downloads of advices go to the same path.
        const auto reports = [&] {
            qsizetype posted = 0;
            for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/advises")))
                posted += recorded.request.method == "POST" ? 1 : 0;
            return posted;
        };
        const qsizetype reportsBefore = reports();
        QString failed;
        const auto sold = world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed);
        QVERIFY2(sold, qPrintable(QStringLiteral("round %1: %2\n").arg(round).arg(failed) + where()));
        QCOMPARE(world.lastTitle, QStringLiteral("Sale Complete"));
        const QString rrn = CardSim::field(card.receivedOf(CardSim::Kind::auth).last().xml, QStringLiteral("RRN"));
        steps << QStringLiteral("round %1: %2, %3, stop %4")
                     .arg(round)
                     .arg(rrn, QLatin1String(kFaultNames[fault]))
                     .arg(stop);
        if (fault == reportRaced) {
            // The first report is at the backend, its answer on its way: the next is refused.
            QVERIFY2(waitUntil([&] { return reports() > reportsBefore; }, 10000), qPrintable(where()));
            DevBackend::Fault refused = DevBackend::statusFault(502);
            refused.times = 1;
            refused.method = "POST";
            world.backend->setFault(QStringLiteral("/advises"), refused);
        }
        const bool sent
            = waitUntil([&] { return card.receivedOf(CardSim::Kind::advice).size() > advicesBefore; }, 10000);
        QVERIFY2(sent, qPrintable(where()));
        if (fault == serviceRestart)
            QVERIFY(card.restart());
        if (fault == backendDown) {
            QTest::qWait(random.bounded(1500));
            world.backend->setRefusingConnections(false);
        }
        if (stop == 2 || stop == 3) {
            QVERIFY2(world.restart(), qPrintable(where()));
            steps << QStringLiteral("  the till stopped dead and started again");
        }
    }
    card.setDefault(CardSim::Kind::advice, Step {});
    world.backend->setRefusingConnections(false);
    world.backend->clearFaults();
    // One more start: its upload pass reports what the backend has not confirmed.
    QVERIFY2(world.restart(), qPrintable(where()));
    const auto undelivered = [] {
        QStringList out;
        for (const auto& advice : VUVEZSafBlock::adviseBox()->valuesAs<Advise>()) {
            if (!advice->deletedAt.isValid() || VUVEZSafBlock::isHeld(*advice))
                out << CardSim::field(advice->xml, QStringLiteral("RRN"));
        }
        return out;
    };
    QVERIFY2(waitUntil([&] { return undelivered().isEmpty(); }, 20000),
        qPrintable(QStringLiteral("undelivered: ") + undelivered().join(", ") + QLatin1Char('\n') + where()));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    // Which approvals the backend still holds as undelivered, or holds more than once.
    const auto unsettledAtTheBackend = [&] {
        QStringList out;
        for (const auto& auth : card.receivedOf(CardSim::Kind::auth)) {
            const QString rrn = CardSim::field(auth.xml, QStringLiteral("RRN"));
            int held = 0;
            bool delivered = false;
            for (const auto& record : world.backend->records(QStringLiteral("/advises"))) {
                if (CardSim::field(jsonText(record, "xml"), QStringLiteral("RRN")) != rrn)
                    continue;
                ++held;
                delivered = delivered || !jsonText(record, "deletedAt").isEmpty();
            }
            if (held != 1 || !delivered)
                out << QStringLiteral("%1: %2 advices, %3")
                           .arg(rrn)
                           .arg(held)
                           .arg(delivered ? "delivered" : "undelivered");
        }
        return out;
    };
    QVERIFY2(waitUntil([&] { return unsettledAtTheBackend().isEmpty(); }, 20000),
        qPrintable(unsettledAtTheBackend().join(", ") + QLatin1Char('\n') + where()));

    QStringList broken;
    qint64 settledCents = 0;
    for (const auto& auth : card.receivedOf(CardSim::Kind::auth)) {
        const QString rrn = CardSim::field(auth.xml, QStringLiteral("RRN"));
        const QStringList advised = advisedAs(card, rrn);
        QList<int> counts;
        bool allFinal = !advised.isEmpty();
        for (const QString& sent : advised) {
            allFinal = allFinal && sent.startsWith(QLatin1String("Final/"));
            counts << sent.section(QLatin1Char('/'), 1).toInt();
        }
        if (!allFinal || std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<int>()) != counts.end())
            broken << QStringLiteral("%1 advised %2").arg(rrn, advised.join(", "));
        const auto records = VUVEZSafBlock::advicesFor(rrn);
        if (records.size() != 1)
            broken << QStringLiteral("%1 has %2 advices at the till").arg(rrn).arg(records.size());
        settledCents += CardSim::field(auth.xml, QStringLiteral("AmountTotal")).toLongLong();
    }
    const auto heldCardCents = [&] {
        qint64 cents = 0;
        for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
            if (jsonText(record, "title") == QLatin1String("PAX") && jsonText(record, "deleted_at").isEmpty())
                cents += money::cents(std::optional(jsonText(record, "amount").toDouble()));
        }
        return cents;
    };
    // A tender whose answer a busy machine timed out goes again once its wait is over, by the
    // till's own retry: the payments being idle does not mean every one has landed.
    waitUntil([&] { return heldCardCents() == settledCents; }, 30000);
    const qint64 heldCents = heldCardCents();
    if (settledCents != heldCents) {
        broken << QStringLiteral("the card service approved %1, the stand-in holds card tenders of %2")
                      .arg(money::text(settledCents), money::text(heldCents));
        // Which approval it is: each card tender of the till beside what the stand-in holds of it.
        for (const auto& tender : world.store().box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
            if (tender->title != QLatin1String("PAX"))
                continue;
            QString atTheBackend = QStringLiteral("not held");
            for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
                if (jsonText(record, "guid") == tender->guid.value_or(QString()))
                    atTheBackend = jsonText(record, "amount")
                        + (jsonText(record, "deleted_at").isEmpty() ? QString() : QStringLiteral(" void"));
            }
            broken << QStringLiteral("  %1 %2 of %3: %4%5%6, at the stand-in %7")
                          .arg(tender->rrn.value_or(QString()), tender->guid.value_or(QString()),
                              tender->basketGuid.value_or(QString()))
                          .arg(money::text(money::cents(tender->amount)))
                          .arg(tender->deletedAt.isValid() ? QStringLiteral(" void") : QString())
                          .arg(
                              tender->isUploaded ? QStringLiteral(" uploaded") : QStringLiteral(" owed"), atTheBackend);
        }
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n') + QLatin1Char('\n') + where()));
    QCOMPARE(world.duplicatePosts(), QStringList());
    qInfo("seed %u, %d rounds, the card service started again %d times", seed, rounds, card.restarts());
}

// The connection drops with the card tender's POST out, and the till stops and starts again at
// once: the start's upload pass finds the write still within its wait (the backend may be at it)
// and leaves it. Nothing else is rung up; once the wait is over the till sends the tender on its
// own, and the backend holds the approval once, as paid.
void TestCardFaults::aCardTenderWhoseAnswerWasLostReachesTheBackendAfterItsWait()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    DevBackend::Fault dropped = DevBackend::fault(DevBackend::FaultKind::dropConnection);
    dropped.times = 1;
    dropped.method = "POST";
    world.backend->setFault(QStringLiteral("/tenders"), dropped);
    QString failed;
    const auto sold = world.sell({QStringLiteral("6001234000028")}, {{"PAX", ""}}, &failed);
    QVERIFY2(sold, qPrintable(failed));
    const QString basketGuid = sold->guid.value_or(QString());
    const auto auths = world.card().receivedOf(CardSim::Kind::auth);
    QCOMPARE(auths.size(), 1);
    const qint64 approvedCents = CardSim::field(auths[0].xml, QStringLiteral("AmountTotal")).toLongLong();
    QVERIFY(approvedCents > 0);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QCOMPARE(world.held(basketGuid).tenders, 0);

    QVERIFY(world.restart());
    const auto cardAtTheBackend = [&] {
        qint64 cents = 0;
        for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
            if (jsonText(record, "basket_guid") == basketGuid && jsonText(record, "title") == QLatin1String("PAX")
                && jsonText(record, "deleted_at").isEmpty())
                cents += money::cents(std::optional(jsonText(record, "amount").toDouble()));
        }
        return cents;
    };
    // The wait runs from the write's mark, made before the stop: this world's request timeout and
    // twice its other timeout, 15 s; the till's own pass after it sends the tender. The test waits
    // that long again, for the pass and the write themselves (it had waited 15 s from the start,
    // and missed the write whenever the start was quicker than the pass after the wait).
    QVERIFY2(waitUntil([&] { return cardAtTheBackend() == approvedCents; }, 30000),
        qPrintable(QStringLiteral("the stand-in holds %1 of the approval of %2")
                       .arg(money::text(cardAtTheBackend()), money::text(approvedCents))));
    QCOMPARE(world.held(basketGuid).tenders, 1);
    QVERIFY(waitUntil(
        [&] {
            const auto tenders = service<TenderBloc>().standingTendersOf(basketGuid);
            return tenders.size() == 1 && tenders.front()->isUploaded;
        },
        10000));
    QCOMPARE(world.duplicatePosts(), QStringList());
}

#include "test_card_faults.moc"
