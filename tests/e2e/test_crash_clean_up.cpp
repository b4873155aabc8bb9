// The till stops dead in the middle of a card payment, on a store that holds a year of tenders and
// a card approval held whose payment was never stored, and starts again: the real application, the
// stand-in backend and the card service in process. The start-up's clean-up reads the tenders over
// many turns; what it keeps and removes, what the card service and the backend received, and what
// the cashier sees are asserted.

#include "e2e_fixture.h"
#include "shown_toasts.h"
#include "stopped_payment.h"

#include "blocs/tender_bloc.h"
#include "components/v_toast_service.h"
#include "models/advise.h"
#include "rules/payment_money.h"
#include "store/box_set.h"
#include "store/store.h"
#include "support/person.h"

#include <QRandomGenerator>
#include <map>

using namespace e2e;

namespace crash_clean_up {

std::shared_ptr<Basket> basketHere(Store& store, const QString& guid)
{
    for (const auto& basket : store.box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        if (basket->guid.value_or(QString()) == guid)
            return basket;
    }
    return nullptr;
}

} // namespace crash_clean_up

using namespace crash_clean_up;

class TestCrashCleanUp : public QObject
{
    Q_OBJECT

private slots:
    void aStartUpAfterACrashOnAYearOfTendersKeepsEveryPayment();
};

void TestCrashCleanUp::aStartUpAfterACrashOnAYearOfTendersKeepsEveryPayment()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    const StoppedPayment stopped = payCashAndCardThenStopDead(world);
    QVERIFY(!stopped.basketGuid.isEmpty());
    const QString& basketGuid = stopped.basketGuid;
    const QString& rrn = stopped.rrn;

    // What the till held on its disk besides: a year of sales paid, an open basket left with a
    // line and nothing paid, one left with cash paid, and an approval held whose tender the stop
    // cut off.
    QRandomGenerator random(7);
    std::map<QString, qint64> centsOfSale;
    qint64 yearCents = 0;
    const QString heldRrn = QStringLiteral("600000000777");
    {
        auto store = Store::open(world.storeFolder(), recordRegistry());
        QCoro::waitFor(openBoxes(*store, recordBoxNames()));
        std::vector<std::shared_ptr<Record>> baskets;
        std::vector<std::shared_ptr<Record>> tenders;
        for (int i = 0; i < 3000; ++i) {
            const QString guid = QStringLiteral("year-sale-%1").arg(i);
            auto sale = std::make_shared<Basket>(BasketFields {.guid = guid, .status = 3});
            sale->isUploaded = true;
            sale->isSynced = true;
            baskets.push_back(std::move(sale));
            for (int n = 1 + int(random.bounded(3)); n > 0; --n) {
                const qint64 cents = 100 + qint64(random.bounded(30000));
                auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("%1-t%2").arg(guid).arg(n),
                    .basketGuid = guid,
                    .title = QStringLiteral("Cash"),
                    .amount = double(cents) / 100.0});
                tender->isUploaded = true;
                tender->isSynced = true;
                centsOfSale[guid] += cents;
                yearCents += cents;
                tenders.push_back(std::move(tender));
            }
        }
        baskets.push_back(std::make_shared<Basket>(BasketFields {.guid = "left-empty", .status = 1}));
        baskets.push_back(std::make_shared<Basket>(BasketFields {.guid = "left-paid", .status = 1}));
        tenders.push_back(std::make_shared<Tender>(TenderFields {
            .guid = "left-paid-cash", .basketGuid = "left-paid", .title = QStringLiteral("Cash"), .amount = 7.0}));
        store->box(QStringLiteral("basketBox"))->addAll(baskets);
        store->box(QStringLiteral("tenderBox"))->addAll(tenders);
        store->box(QStringLiteral("basketLineBox"))
            ->add(
                std::make_shared<BasketLine>(BasketLineFields {.guid = "left-empty-line", .basketGuid = "left-empty"}));
        // An approval held as the till makes one, its tender never stored: the stopped one's
        // message under another RRN.
        QString heldXml;
        for (const auto& advice : store->box(QStringLiteral("adviseBox"))->valuesAs<Advise>()) {
            if (VUVEZSafBlock::isHeld(*advice) && advice->xml.contains(rrn))
                heldXml = QString(advice->xml).replace(rrn, heldRrn);
        }
        QVERIFY(!heldXml.isEmpty());
        store->box(QStringLiteral("adviseBox"))
            ->add(std::make_shared<Advise>(AdviseFields {.guid = QStringLiteral("held-cut-off"),
                .cguid = QStringLiteral("demo-company-0001"),
                .sguid = QStringLiteral("demo-site-0001"),
                .createdAt = QDateTime::currentDateTime(),
                .updatedAt = QDateTime::currentDateTime(),
                .xml = heldXml,
                .status = VUVEZSafBlock::kHeldStatus,
                .mid = QStringLiteral("000000012345678"),
                .tid = QStringLiteral("TID00042")}));
        store->flush();
    }

    ShownToasts toasts;
    QVERIFY(world.restart());
    Store& store = world.store();
    // Both approvals were reversed at the card service, once each.
    QVERIFY(waitUntil([&] { return adviceTypesFor(world.card(), rrn).size() == 1; }, 10000));
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
    QVERIFY(waitUntil([&] { return adviceTypesFor(world.card(), heldRrn).size() == 1; }, 10000));
    QCOMPARE(adviceTypesFor(world.card(), heldRrn), QStringList({"Reverse"}));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    // The cashier reads what the till reversed alone and what stays paid on the stopped sale.
    QTRY_VERIFY2(
        toasts.seen.join('\n').contains(QStringLiteral("Card Payment Reversed: ")), qPrintable(toasts.seen.join('\n')));
    QVERIFY2(
        toasts.seen.join('\n').contains(QStringLiteral("Sale Not Finished: The till stopped during a payment. The sale "
                                                       "is on the till to finish, with what was taken still paid: "
                                                       "Cash 5.00")),
        qPrintable(toasts.seen.join('\n')));

    // The stopped sale is on the till with its line and its cash, the card void, paid once.
    verifyTheStoppedSaleIsOnTheTill(world, stopped);
    if (QTest::currentTestFailed())
        return;

    // The basket left with cash paid stays, its cash with it; the one left with nothing paid went
    // with its line, and was never the backend's to delete.
    QVERIFY(basketHere(store, QStringLiteral("left-paid")));
    QCOMPARE(tendersHereOf(QStringLiteral("left-paid")), QStringList({"Cash 7.00"}));
    QVERIFY(!basketHere(store, QStringLiteral("left-empty")));
    QTRY_VERIFY_WITH_TIMEOUT(service<BasketBloc>().linesOf(Basket(BasketFields {.guid = "left-empty"})).empty(), 20000);
    QCOMPARE(requestsNaming(world, "DELETE", QStringLiteral("left-empty")), 0);
    QCOMPARE(requestsNaming(world, "DELETE", basketGuid), 0);

    // Nothing of the year's money moved here, to the cent, and the backend was asked to delete no
    // tender.
    std::map<QString, qint64> cents;
    qint64 total = 0;
    for (const auto& tender : store.box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
        const QString of = tender->basketGuid.value_or(QString());
        if (!of.startsWith(QLatin1String("year-sale-")))
            continue;
        QVERIFY(!tender->deletedAt.isValid());
        cents[of] += money::cents(tender->amount);
        total += money::cents(tender->amount);
    }
    QCOMPARE(total, yearCents);
    QCOMPARE(cents, centsOfSale);
    int tenderDeletes = 0;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/tenders")))
        tenderDeletes += recorded.request.method == "DELETE" ? 1 : 0;
    QCOMPARE(tenderDeletes, 0);
    // The stand-in holds the stopped sale's cash and its void card, as the till does.
    QTRY_COMPARE_WITH_TIMEOUT(world.held(basketGuid).tenders, 2, 10000);
}

QTEST_MAIN(TestCrashCleanUp)
#include "test_crash_clean_up.moc"
