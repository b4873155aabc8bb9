// Two tills of one site, each with a store folder of its own, against one stand-in, the same
// cashier signed in at both: the till whose network came back finds the backend by itself, a
// stored sale taken up at the other till becomes that till's, and no invoice number is given twice.

#include "e2e_fixture.h"
#include "send_what_waits.h"
#include "shown_toasts.h"
#include "stock_take_steps.h"

#include "app/bar_services.h"
#include "app/connection_watch.h"
#include "app/upload_pass.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/tender_bloc.h"
#include "components/v_screen_context.h"
#include "components/v_toast_service.h"
#include "flows/till/sales_history.h"
#include "models/onhand.h"
#include "models/site.h"
#include "screens/till/till_dialog.h"
#include "support/person.h"
#include "sync/retrieval_utility.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <set>

using namespace e2e;

namespace {

QWidget* offlineBadge(SaleWorld& world)
{
    auto* badge = world.window()->findChild<QWidget*>(QStringLiteral("offlineBadge"));
    return badge && badge->isVisible() ? badge : nullptr;
}

// The stand-in's standing tenders of a basket, as "title amount".
QStringList heldStanding(SaleWorld& world, const QString& basketGuid)
{
    QStringList out;
    for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
        if (jsonText(record, "basket_guid") == basketGuid && jsonText(record, "deleted_at").isEmpty())
            out << jsonText(record, "title") + QLatin1Char(' ') + jsonText(record, "amount");
    }
    return out;
}

QStringList standingHere(const QString& basketGuid)
{
    QStringList out;
    for (const auto& tender : service<TenderBloc>().standingTendersOf(basketGuid))
        out << tender->title.value_or(QString());
    return out;
}

} // namespace

class TestTillsOfOneSite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aTillWhoseNetworkCameBackSendsItsSalesByItself_data();
    void aTillWhoseNetworkCameBackSendsItsSalesByItself();
    void aStoredSaleTakenUpAtTheOtherTillIsSettledThereAfterAStop();
    void noInvoiceNumberIsGivenTwiceAcrossTheTills();
    void aCountAtOneTillWhileTheOtherSells_data();
    void aCountAtOneTillWhileTheOtherSells();
};

void TestTillsOfOneSite::init()
{
    ConnectionWatch::setWaits(std::chrono::milliseconds(300), std::chrono::milliseconds(1200));
}

void TestTillsOfOneSite::cleanup()
{
    ConnectionWatch::setWaits(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
}

void TestTillsOfOneSite::aTillWhoseNetworkCameBackSendsItsSalesByItself_data()
{
    QTest::addColumn<int>("offlineMs");
    // Back before the first check, and after several checks went unanswered (the wait grown).
    QTest::newRow("back at once") << 0;
    QTest::newRow("back after a while") << 3000;
}

// The network goes, a sale is rung up and paid in cash, the network comes back, and nobody touches
// the till: within its timer it is online again (its badge gone) and the stand-in holds the sale.
void TestTillsOfOneSite::aTillWhoseNetworkCameBackSendsItsSalesByItself()
{
    QFETCH(int, offlineMs);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QVERIFY(world.backend->setRefusingConnections(true));

    QString failed;
    const auto sold = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed);
    QVERIFY2(sold, qPrintable(failed));
    QCOMPARE(world.lastTitle, QStringLiteral("Sale Complete"));
    const QString guid = sold->guid.value_or(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!BarServices::isOnline() && offlineBadge(world), 10000);
    QCOMPARE(world.held(guid).baskets, 0);
    QTest::qWait(offlineMs);
    QCOMPARE(world.held(guid).baskets, 0);
    if (offlineMs > 0) {
        auto* watch = world.window()->findChild<ConnectionWatch*>();
        QVERIFY(watch);
        QVERIFY2(watch->nextWait() > ConnectionWatch::shortestWait(), "the wait did not grow");
        QVERIFY(watch->nextWait() <= ConnectionWatch::longestWait());
    }

    QVERIFY(world.backend->setRefusingConnections(false));
    QElapsedTimer back;
    back.start();
    // Two of the watch's waits at most, and room for a busy machine to send the sale: a till that
    // waited on anything but its own timer takes a minute or more.
    const int withinMs = int(2 * ConnectionWatch::longestWait().count()) + 10000;
    QTRY_VERIFY_WITH_TIMEOUT(world.held(guid).baskets == 1 && world.held(guid).tenders >= 1, withinMs);
    QVERIFY2(back.elapsed() < withinMs, "the till took too long");
    QTRY_VERIFY(BarServices::isOnline() && !offlineBadge(world));
    QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).status, QStringLiteral("3"), 10000);
    // Its line may land after it when a busy machine timed out the line's answer.
    QTRY_COMPARE_WITH_TIMEOUT(world.held(guid).lines, 1, 30000);
    QVERIFY2(world.duplicatePosts().isEmpty(), qPrintable(world.duplicatePosts().join(", ")));
}

// A sale stored at the first till is taken up at the second, part paid in cash there, and the
// second till stops dead. At its start the sale is on its till again with the cash still paid,
// here and at the stand-in, and its payment asks only for the rest.
void TestTillsOfOneSite::aStoredSaleTakenUpAtTheOtherTillIsSettledThereAfterAStop()
{
    SaleWorld world;
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto stored = world.basket();
    const QString guid = stored->guid.value_or(QString());
    const QString firstTill = LocalConfigBloc::installationGuid();
    QVERIFY(person::press(till->basketPanel(), QStringLiteral("Store Sale")));
    TillDialog* asked = nullptr;
    QTRY_VERIFY((asked = TillDialog::topOf(till->basketPanel())) != nullptr);
    QVERIFY(person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 4")));
    QVERIFY(person::press(world.window(), QStringLiteral("Continue")));
    QTRY_VERIFY_WITH_TIMEOUT(stored->status == std::optional<qint64>(2) && stored->isSynced, 10000);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    till = world.signInToAnotherTill(QStringLiteral("Demo Store"));
    QVERIFY(till);
    const QString secondTill = LocalConfigBloc::installationGuid();
    QVERIFY(!secondTill.isEmpty() && secondTill != firstTill);
    std::shared_ptr<Basket> there;
    QTRY_VERIFY_WITH_TIMEOUT((there = service<BasketBloc>().basketByGuid(guid)) && there->status == 2, 10000);
    QWidget* picker = nullptr;
    QTRY_VERIFY((picker = till->basketPanel()->control(QStringLiteral("storeSale"))) && picker->isVisible());
    QVERIFY(person::pickRow(picker, storedSaleLabel(*there)));
    QTRY_VERIFY_WITH_TIMEOUT(world.basket() && world.basket()->guid == guid && world.lines().size() == 1, 10000);
    QCOMPARE(world.basket()->deviceGuid, std::optional<QString>(secondTill));

    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY(SaleWorld::choose(payment, {{"Cash", "1"}}));
    QVERIFY(person::click(payment->mainButton()));
    QTRY_COMPARE_WITH_TIMEOUT(standingHere(guid), QStringList {QStringLiteral("Cash")}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(heldStanding(world, guid).size(), 1, 10000);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    QVERIFY(world.restart(QStringLiteral("SecondTill")));
    QTRY_VERIFY(world.basket() && world.basket()->guid == guid);
    QCOMPARE(standingHere(guid), QStringList {QStringLiteral("Cash")});
    QTest::qWait(500);
    QCOMPARE(heldStanding(world, guid).size(), 1);
    // The sale is there to be finished: the cash taken counts as paid.
    payment = world.openPayment();
    QVERIFY(payment);
    QCOMPARE(payment->session().totalPaidCents(), 100);
    QCOMPARE(payment->session().outstandingCents(), payment->session().totalCents() - 100);
}

// The same cashier at both tills of the site, the first selling before the second signs in, then
// each selling with the backend out of reach (neither sees the other's new sales): every sale of
// the site carries a number of its own, here and at the stand-in.
void TestTillsOfOneSite::noInvoiceNumberIsGivenTwiceAcrossTheTills()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QStringList numbers;
    QStringList guids;
    const auto sellOne = [&](const QString& where) {
        const auto sold = world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed);
        if (!sold) {
            failed = where + QStringLiteral(": ") + failed;
            return false;
        }
        numbers << sold->documentNumber.value_or(QString());
        guids << sold->guid.value_or(QString());
        return true;
    };
    QVERIFY2(sellOne(QStringLiteral("first till")), qPrintable(failed));
    QVERIFY(waitUntil([&] { return world.held(guids.last()).baskets == 1; }, 10000));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Store")));
    QVERIFY2(sellOne(QStringLiteral("second till")), qPrintable(failed));
    QVERIFY(waitUntil([&] { return world.held(guids.last()).baskets == 1; }, 10000));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    QVERIFY(world.backend->setRefusingConnections(true));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(world.restart(QStringLiteral("TuvanePOS")));
        QVERIFY2(sellOne(QStringLiteral("first till offline")), qPrintable(failed));
        QVERIFY(world.restart(QStringLiteral("SecondTill")));
        QVERIFY2(sellOne(QStringLiteral("second till offline")), qPrintable(failed));
    }
    const std::set<QString> distinct(numbers.begin(), numbers.end());
    QVERIFY2(distinct.size() == std::size_t(numbers.size()), qPrintable(numbers.join(' ')));
    for (const QString& number : numbers)
        QVERIFY2(
            number.startsWith(QLatin1String("S-DOO")) && number.section('-', 1, 1).size() == 4, qPrintable(number));

    // Back online, each till sends its sales once it runs again: the stand-in holds every one under
    // its number.
    QVERIFY(world.backend->setRefusingConnections(false));
    const auto heldNumberOf = [&](const QString& guid) {
        for (const auto& record : world.backend->records(QStringLiteral("/baskets"))) {
            if (jsonText(record, "guid") == guid)
                return jsonText(record, "document_number");
        }
        return QString();
    };
    for (int till = 0; till < 2; ++till) {
        QVERIFY(world.restart(till == 0 ? QStringLiteral("TuvanePOS") : QStringLiteral("SecondTill")));
        // A write a stop left unanswered goes again on a later pass, as the bar's sync runs it, once
        // its doubt has waited out (three request timeouts for one made before this start).
        const auto allHeld = [&] {
            for (int i = till; i < int(guids.size()); i += 2) {
                if (heldNumberOf(guids.at(i)) != numbers.at(i))
                    return false;
            }
            return true;
        };
        QElapsedTimer waited;
        waited.start();
        while (!allHeld() && waited.elapsed() < 30000) {
            awaitTask(runUploadPass(VScreenContext::of(world.till())));
            QTest::qWait(300);
        }
        for (int i = till; i < int(guids.size()); i += 2)
            QCOMPARE(heldNumberOf(guids.at(i)), numbers.at(i));
    }
}

void TestTillsOfOneSite::aCountAtOneTillWhileTheOtherSells_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("otherOffline");
    // The counting till's start cannot read the levels: it completes on its figure from before the sale.
    QTest::addColumn<bool>("unseen");
    const int byDifference = int(DevBackend::StockTakeRule::byDifference);
    const int setsCount = int(DevBackend::StockTakeRule::setsCount);
    QTest::newRow("moved by the difference, the sale sent at once") << byDifference << false << false;
    QTest::newRow("moved by the difference, the sale sent after the count") << byDifference << true << false;
    QTest::newRow("moved by the difference, the sale unseen at the count") << byDifference << false << true;
    QTest::newRow("set to the count, the sale sent after the count") << setsCount << true << false;
}

// The espresso counted at the first till while the second sells one, sent at once or with
// its network cut until the count is in. The stand-in's level is the test's ledger, which moves as
// the shop's stock does: the other till's sale takes one, and the count moves the stock by what it
// found over the figure the counting till showed at Complete. Or a "to check" at the counting till
// names the espresso; never a silent difference.
void TestTillsOfOneSite::aCountAtOneTillWhileTheOtherSells()
{
    QFETCH(int, rule);
    QFETCH(bool, otherOffline);
    QFETCH(bool, unseen);
    const QString espresso = QStringLiteral("demo-product-espresso");
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    world.backend->setStockTakeRule(DevBackend::StockTakeRule(rule));
    const QString site = guidOr0000(currentSiteOrEmpty()->guid);
    const auto held = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            if (jsonText(record, "sguid") == site && jsonText(record, "pguid") == espresso)
                return jsonText(record, "onhand").toDouble();
        }
        return 0.0;
    };
    // What moved the stand-in's espresso, in order.
    const auto movesOf = [&] {
        QStringList out;
        for (const DevBackend::StockMove& move : world.backend->stockMoves()) {
            if (move.product == espresso && move.site == site)
                out << QStringLiteral("%1 %2").arg(move.cause.section(QLatin1Char(' '), 0, 0)).arg(move.delta);
        }
        return out.join(QStringLiteral(", "));
    };
    double ledger = held();
    const double opening = ledger;
    QString failed;
    StockTakeCountScreen* counting = openCounting(world, &failed);
    QVERIFY2(counting, qPrintable(failed));
    QVERIFY2(typeCount(counting, espresso, QStringLiteral("11"), &failed), qPrintable(failed));
    const QString takeGuid = counting->take()->guid.value_or(QString());

    QVERIFY(world.signInToAnotherTill(QStringLiteral("Demo Store")));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    if (otherOffline)
        QVERIFY(world.backend->setRefusingConnections(true));
    const QString code = QString::fromLatin1(kEspressoBarcode);
    const auto sold = world.sell({code}, {{"Cash", "100"}}, &failed);
    QVERIFY2(sold, qPrintable(failed));
    const QString saleGuid = sold->guid.value_or(QString());
    ledger -= 1;
    // Sent at once: the sale, and the level it moved, which goes as a write of its own after it (a
    // while after it on a busy machine), both at the stand-in before this till is left.
    if (!otherOffline)
        QVERIFY(waitUntil(
            [&] { return world.backend->appliedCount(QStringLiteral("sale"), saleGuid) == 1 && held() == ledger; },
            10000));

    // Back at the first till, its take still in progress: Complete.
    if (unseen) {
        DevBackend::Fault noLevels = DevBackend::statusFault(500);
        noLevels.method = "GET";
        world.backend->setFault(QStringLiteral("/onhand"), noLevels);
    }
    QVERIFY(world.restart(QStringLiteral("TuvanePOS")));
    world.backend->clearFaults();
    QVERIFY(world.backend->setRefusingConnections(false));
    counting = openCounting(world, &failed);
    QVERIFY2(counting, qPrintable(failed));
    const auto take = counting->take();
    QCOMPARE(take->guid, std::optional<QString>(takeGuid));
    QVERIFY2(completeOnScreen(world, counting, &failed), qPrintable(failed));
    const double shown = take->expected.value_or(0);
    if (unseen)
        QCOMPARE(shown, opening);
    ledger += 11 - shown;
    sendWhatWaits(world);
    QVERIFY(waitUntil([&] { return take->isUploaded; }, 10000));
    if (otherOffline) {
        QVERIFY(world.restart(QStringLiteral("SecondTill")));
        sendWhatWaits(world);
        QVERIFY(waitUntil(
            [&] {
                return world.held(saleGuid).lines == 1
                    && world.backend->appliedCount(QStringLiteral("sale"), saleGuid) == 1
                    && PaymentWrites::instance().isIdle();
            },
            60000));
        QVERIFY(world.restart(QStringLiteral("TuvanePOS")));
    }
    sendWhatWaits(world);
    {
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
    }
    QCOMPARE(world.backend->appliedCount(QStringLiteral("sale"), saleGuid), 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), takeGuid), 1);
    QStringList checks;
    for (const OnhandBloc::Check& check : service<OnhandBloc>().toCheck())
        checks << check.productGuid;
    if (held() != ledger) {
        QVERIFY2(checks.contains(espresso),
            qPrintable(QStringLiteral("stand-in %1, ledger %2, shown at Complete %3, nothing to check: %4")
                           .arg(held())
                           .arg(ledger)
                           .arg(shown)
                           .arg(movesOf())));
        return;
    }
    QVERIFY2(checks.isEmpty(), qPrintable(checks.join(", ")));
    const auto record = service<OnhandBloc>().onhandOf(site, espresso);
    QVERIFY(record);
    QCOMPARE(record->onhandQty.value_or(0), ledger);
}

QTEST_MAIN(TestTillsOfOneSite)
#include "test_tills_of_one_site.moc"
