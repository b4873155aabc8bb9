// The whole application against the demo stand-in: a line taken off the basket while the till is
// offline is DELETEd at the backend once the till is back online.

#include "e2e_fixture.h"

#include "app/bar_services.h"
#include "app/v_navigation_bar.h"
#include "models/basket_line.h"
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

} // namespace

class TestOfflineLineDelete : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineRemovedOfflineIsDeletedOnceBackOnline();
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

QTEST_MAIN(TestOfflineLineDelete)
#include "test_offline_line_delete.moc"
