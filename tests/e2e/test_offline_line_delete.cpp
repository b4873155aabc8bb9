// The whole application against the demo stand-in, selling while the till is offline: a line taken
// off the basket is DELETEd at the backend once the till is back online, and a composite never sold
// before sells from the till's own records (or the cashier is told why not).

#include "e2e_fixture.h"
#include "send_what_waits.h"

#include "app/bar_services.h"
#include "app/v_navigation_bar.h"
#include "blocs/service_registry.h"
#include "components/v_toast_service.h"
#include "models/basket_line.h"
#include "rules/payment_money.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"

#include <QtTest>

namespace {

int deletesOf(DevBackend& backend, const QString& guid)
{
    int count = 0;
    for (const auto& recorded : backend.requestsTo(QStringLiteral("/basketlines"))) {
        if (recorded.request.method != "DELETE")
            continue;
        bool named = recorded.request.queryValue(QStringLiteral("guid")) == guid;
        for (const auto& [key, value] : recorded.form)
            named = named || (key == QLatin1String("guid") && value == guid);
        count += named ? 1 : 0;
    }
    return count;
}

// The till loses the network and the bar says so.
bool goOffline(e2e::SaleWorld& world)
{
    world.backend->setRefusingConnections(true);
    auto* bar = world.window()->findChild<VNavigationBar*>();
    if (!bar)
        return false;
    awaitTask(BarServices::checkConnection(bar));
    return QTest::qWaitFor([&] { return world.window()->findChild<QWidget*>(QStringLiteral("offlineBadge")); }, 5000);
}

// The network is back; the cashier taps the offline badge, which checks and sends what waits.
bool comeBackOnline(e2e::SaleWorld& world)
{
    world.backend->setRefusingConnections(false);
    QWidget* badge = world.window()->findChild<QWidget*>(QStringLiteral("offlineBadge"));
    if (!badge)
        return false;
    QTest::mouseClick(badge, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !world.window()->findChild<QWidget*>(QStringLiteral("offlineBadge")); }, 10000);
}

// The Breakfast Combo's SKU typed by the wedge; true once the basket holds its line and the lines
// of its espresso and croissant.
bool scanTheCombo(e2e::SaleWorld& world)
{
    world.till()->setFocus();
    QTest::keyClicks(world.till(), QStringLiteral("CMB-001"));
    QTest::keyClick(world.till(), Qt::Key_Return);
    return QTest::qWaitFor([&] { return world.lines().size() == 3; }, 5000);
}

QStringList productsOn(e2e::SaleWorld& world)
{
    QStringList out;
    for (const auto& line : world.lines())
        out << line->productGuid.value_or(QString()) + QLatin1Char(' ')
                + QString::number(line->qty.value_or(0), 'f', 1);
    out.sort();
    return out;
}

QStringList toastTexts(QWidget* window)
{
    QStringList texts;
    for (VToastCard* card : window->findChildren<VToastCard*>())
        texts << card->content().title + QStringLiteral(": ") + card->content().message;
    return texts;
}

const QStringList kComboLines {QStringLiteral("demo-product-breakfast 1.0"),
    QStringLiteral("demo-product-croissant 1.0"), QStringLiteral("demo-product-espresso 1.0")};

} // namespace

class TestOfflineLineDelete : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineRemovedOfflineIsDeletedOnceBackOnline();
    void aCompositeNeverSoldSellsOffline();
    void aCompositeWithoutItsPartsSaysWhyNot();
    void anOfflineSaleReachesTheBackendAfterAStopMidSale_data();
    void anOfflineSaleReachesTheBackendAfterAStopMidSale();
};

void TestOfflineLineDelete::lineRemovedOfflineIsDeletedOnceBackOnline()
{
    e2e::SaleWorld world;
    TillScreen* till = world.signInToTheTill();
    QVERIFY(till);
    auto& backend = world.backend;
    QVERIFY(world.scan(QStringLiteral("6001234000011")));
    QTRY_COMPARE(till->basketPanel()->rows().size(), 1);
    BasketProduct* row = till->basketPanel()->rows().first();
    const std::shared_ptr<BasketLine> line = world.lines().front();
    QCOMPARE(line->productGuid, std::optional<QString>(QStringLiteral("demo-product-espresso")));
    QVERIFY(line->guid);
    const QString guid = *line->guid;
    MyApp& app = world.app();

    // The network goes: the health check finds it, the bar says so.
    backend->setFault(QStringLiteral("/health"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    backend->setFault(QStringLiteral("/basketlines"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    auto* bar = app.window()->findChild<VNavigationBar*>();
    QVERIFY(bar);
    awaitTask(BarServices::checkConnection(bar));
    QTRY_VERIFY(app.window()->findChild<QWidget*>(QStringLiteral("offlineBadge")));

    // The cashier takes the line off: gone from the basket, its DELETE owed.
    QTest::mouseClick(row, Qt::LeftButton);
    QWidget* remove = nullptr;
    QTRY_VERIFY((remove = row->findChild<QWidget*>(QStringLiteral("deleteLine"))) && remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_COMPARE(till->basketPanel()->rows().size(), 0);
    QTRY_VERIFY(line->deletedAt.isValid());
    QTest::qWait(200);
    QVERIFY(line->isInBox());

    // Back online: the tap on the offline badge checks the connection and runs the upload pass.
    backend->clearFaults();
    backend->clearRequests();
    QWidget* badge = app.window()->findChild<QWidget*>(QStringLiteral("offlineBadge"));
    QVERIFY(badge);
    QTest::mouseClick(badge, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(deletesOf(backend.backend(), guid), 1, 10000);
    QTRY_VERIFY(!line->isInBox());
    QTRY_VERIFY(!app.window()->findChild<QWidget*>(QStringLiteral("offlineBadge")));
    QCOMPARE(till->basketPanel()->rows().size(), 0);
    saveScreenshot(app.window(), QStringLiteral("offline_line_deleted"));
}

// The till has signed in online and never sold the Breakfast Combo. Offline, the cashier scans it:
// it goes on the sale with its espresso and croissant, is paid in cash, and reaches the stand-in
// with its three lines and the tender once the till is back online.
void TestOfflineLineDelete::aCompositeNeverSoldSellsOffline()
{
    e2e::SaleWorld world;
    QVERIFY(world.signInToTheTill());
    // The start asks the backend for the combo's parts behind the till, without a sale.
    QTRY_VERIFY_WITH_TIMEOUT(!world.backend->requestsTo(QStringLiteral("/composite_products")).isEmpty(), 10000);
    QTRY_COMPARE(
        service<BasketBloc>().compositeRowsOf(std::optional<QString>(QStringLiteral("demo-product-breakfast"))).size(),
        std::size_t(2));
    QVERIFY(world.lines().empty());

    QVERIFY(goOffline(world));
    QVERIFY(scanTheCombo(world));
    QCOMPARE(productsOn(world), kComboLines);
    QTRY_COMPARE(world.till()->basketPanel()->rows().size(), 1);
    const auto sold = world.basket();
    QTRY_COMPARE(money::cents(sold->incl), 5200);
    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed) == sold, qPrintable(failed));

    QVERIFY(comeBackOnline(world));
    // The lines follow their basket in the pass after the one that sent it: on a busy machine the
    // till's next connection check may be a while.
    QTRY_COMPARE_WITH_TIMEOUT(world.held(*sold->guid).lines, 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(world.held(*sold->guid).tenders, 1, 30000);
    QCOMPARE(world.held(*sold->guid).baskets, 1);
    QCOMPARE(world.duplicatePosts(), QStringList());
}

// The combo's parts could not be downloaded at the start and the till is offline: the scan says, in
// the product's name, why it cannot be sold, and adds nothing. Back online, the same scan sells it.
void TestOfflineLineDelete::aCompositeWithoutItsPartsSaysWhyNot()
{
    e2e::SaleWorld world;
    world.backend->setFault(QStringLiteral("/composite_products"), DevBackend::statusFault(503));
    QVERIFY(world.signInToTheTill());
    QTRY_VERIFY_WITH_TIMEOUT(!world.backend->requestsTo(QStringLiteral("/composite_products")).isEmpty(), 10000);

    QVERIFY(goOffline(world));
    world.backend->clearFaults();
    world.till()->setFocus();
    QTest::keyClicks(world.till(), QStringLiteral("CMB-001"));
    QTest::keyClick(world.till(), Qt::Key_Return);
    QTRY_VERIFY(toastTexts(world.window())
                    .contains(QStringLiteral("Product Not Available: Breakfast Combo cannot be sold while the till is "
                                             "offline: its components have not been downloaded yet. Connect to the "
                                             "internet and try again.")));
    QVERIFY(world.lines().empty());
    QCOMPARE(world.till()->basketPanel()->rows().size(), 0);

    QVERIFY(comeBackOnline(world));
    QVERIFY(scanTheCombo(world));
    QCOMPARE(productsOn(world), kComboLines);
}

void TestOfflineLineDelete::anOfflineSaleReachesTheBackendAfterAStopMidSale_data()
{
    QTest::addColumn<int>("waitMs");
    // The next sale begun at once after the offline one, and a little later.
    QTest::newRow("at once") << 0;
    QTest::newRow("after 300 ms") << 300;
    QTest::newRow("after 1 s") << 1000;
}

// Sold while the network is down, then the till is stopped dead in the middle of the next sale,
// still offline, and started again: once the network is back, the offline sale reaches the backend
// whole, once, and nothing is left owed.
void TestOfflineLineDelete::anOfflineSaleReachesTheBackendAfterAStopMidSale()
{
    QFETCH(int, waitMs);
    e2e::SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QVERIFY(goOffline(world));
    for (const char* code : {"6001234000011", "6001234000028"})
        QVERIFY(world.scan(QString::fromLatin1(code)));
    const auto sold = world.basket();
    QString failed;
    QVERIFY2(world.pay({{"Cash", ""}}, &failed) == sold, qPrintable(failed));
    QTest::qWait(waitMs);
    QTRY_VERIFY(world.basket() && world.basket() != sold);
    QVERIFY(world.scan(QStringLiteral("6001234000011")));
    QVERIFY(world.restart());
    world.backend->setRefusingConnections(false);
    e2e::sendWhatWaits(world);
    QCOMPARE(world.held(*sold->guid).baskets, 1);
    QCOMPARE(world.held(*sold->guid).lines, 2);
    QCOMPARE(world.held(*sold->guid).tenders, 1);
    QCOMPARE(unsentRecordCount(), 0);
    QCOMPARE(writeJournal().count(), 0);
    QCOMPARE(world.duplicatePosts(), QStringList());
}

QTEST_MAIN(TestOfflineLineDelete)
#include "test_offline_line_delete.moc"
