// Two tills of one site, each with a store folder of its own, against one stand-in, the same
// cashier signed in at both: the till whose network came back finds the backend by itself, a
// stored sale taken up at the other till becomes that till's, and no invoice number is given twice.

#include "e2e_fixture.h"

#include "app/bar_services.h"
#include "app/connection_watch.h"
#include "app/upload_pass.h"
#include "blocs/local_config_bloc.h"
#include "blocs/tender_bloc.h"
#include "components/v_screen_context.h"
#include "components/v_toast_service.h"
#include "flows/till/sales_history.h"
#include "screens/till/till_dialog.h"
#include "support/person.h"

#include <QLineEdit>
#include <set>

using namespace e2e;

namespace {

// Every toast card the application shows while it is watched, as "title: message".
class ShownToasts : public QObject
{
public:
    ShownToasts() { qApp->installEventFilter(this); }
    ~ShownToasts() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* card = qobject_cast<VToastCard*>(watched))
                seen << card->content().title + QStringLiteral(": ") + card->content().message;
        }
        return false;
    }
};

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
    QTRY_VERIFY_WITH_TIMEOUT(world.held(guid).baskets == 1 && world.held(guid).tenders >= 1, 10000);
    QVERIFY2(back.elapsed() < 2 * ConnectionWatch::longestWait().count() + 3000, "the till took too long");
    QTRY_VERIFY(BarServices::isOnline() && !offlineBadge(world));
    QTRY_COMPARE(world.held(guid).status, QStringLiteral("3"));
    QCOMPARE(world.held(guid).lines, 1);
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
    QTRY_VERIFY(stored->status == std::optional<qint64>(2) && stored->isSynced);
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
        // A write a stop left unanswered goes again on a later pass, as the bar's sync runs it.
        const auto allHeld = [&] {
            for (int i = till; i < int(guids.size()); i += 2) {
                if (heldNumberOf(guids.at(i)) != numbers.at(i))
                    return false;
            }
            return true;
        };
        for (int pass = 0; pass < 20 && !allHeld(); ++pass) {
            awaitTask(runUploadPass(VScreenContext::of(world.till())));
            QTest::qWait(300);
        }
        for (int i = till; i < int(guids.size()); i += 2)
            QCOMPARE(heldNumberOf(guids.at(i)), numbers.at(i));
    }
}

QTEST_MAIN(TestTillsOfOneSite)
#include "test_tills_of_one_site.moc"
