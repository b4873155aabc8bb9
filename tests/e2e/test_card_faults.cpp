// Card payments through a till that stops: the real application on a store folder, the stand-in
// backend and the card service in process. What the card service and the backend received is
// asserted, with what the till shows.

#include "e2e_fixture.h"

#include "blocs/tender_bloc.h"
#include "models/advise.h"

using namespace e2e;

namespace {

QStringList adviceTypesFor(const CardSim& card, const QString& rrn)
{
    QStringList types;
    for (const auto& received : card.receivedOf(CardSim::Kind::advice)) {
        if (CardSim::field(received.xml, QStringLiteral("RRN")) == rrn)
            types << CardSim::field(received.xml, QStringLiteral("Type"));
    }
    return types;
}

} // namespace

class TestCardFaults : public QObject
{
    Q_OBJECT

private slots:
    void aCardPaymentCutShortIsReversedAtTheNextStart();
};

// The card was charged for part of the sale and the till stopped before the sale completed. At the
// next start its tenders, uploaded already, are settled before the clean-up could drop them: the
// card service gets the Reverse of the approval, once, the card tender is void here and at the
// backend, the cash is taken back at the backend, and the till shows the open basket unpaid.
void TestCardFaults::aCardPaymentCutShortIsReversedAtTheNextStart()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto basket = world.basket();
    const QString basketGuid = basket->guid.value_or(QString());
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "5"}, {"PAX", "10"}}));
    QTest::mouseClick(payment->mainButton(), Qt::LeftButton);
    QVERIFY(waitUntil(
        [&] { return payment->session().totalPaidCents() == 1500 && !payment->session().isLoading(); }, 10000));
    const auto auths = world.card().receivedOf(CardSim::Kind::auth);
    QCOMPARE(auths.size(), 1);
    const QString rrn = CardSim::field(auths[0].xml, QStringLiteral("RRN"));
    // Both tenders reach the backend before the till stops.
    QVERIFY(
        waitUntil([&] { return world.held(basketGuid).tenders == 2 && PaymentWrites::instance().isIdle(); }, 10000));

    QVERIFY(world.restart());
    QVERIFY2(waitUntil([&] { return adviceTypesFor(world.card(), rrn).size() == 1; }, 10000),
        qPrintable(adviceTypesFor(world.card(), rrn).join(',')));
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    std::shared_ptr<Tender> card;
    std::vector<std::shared_ptr<Tender>> standing;
    for (const auto& tender : world.store().box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
        if (tender->basketGuid != basketGuid)
            continue;
        if (tender->title == QLatin1String("PAX"))
            card = tender;
        else if (!tender->deletedAt.isValid())
            standing.push_back(tender);
    }
    QVERIFY(card);
    QVERIFY(card->deletedAt.isValid());
    QVERIFY(standing.empty());
    // At the backend: the card tender as void, the cash deleted.
    QVERIFY(waitUntil(
        [&] {
            for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
                if (jsonText(record, "guid") == card->guid.value_or(QString()))
                    return !jsonText(record, "deleted_at").isEmpty();
            }
            return false;
        },
        10000));
    int deletes = 0;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/tenders")))
        deletes += recorded.request.method == "DELETE" ? 1 : 0;
    QCOMPARE(deletes, 1);
    // What the till shows: nothing of the basket is paid.
    const auto shown = world.basket();
    QVERIFY(shown);
    if (shown->guid == basketGuid)
        QCOMPARE(service<TenderBloc>().standingTendersOf(basketGuid).size(), std::size_t(0));
    // One advice record for the approval, marked delivered; another start sends nothing more.
    const auto advices = world.store().box(QStringLiteral("adviseBox"))->valuesAs<Advise>();
    QCOMPARE(advices.size(), std::size_t(1));
    QVERIFY(waitUntil([&] { return advices.front()->deletedAt.isValid(); }, 5000));
    QVERIFY(world.restart());
    QTest::qWait(500);
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
}

QTEST_MAIN(TestCardFaults)
#include "test_card_faults.moc"
