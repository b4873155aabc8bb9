// The till's promotions while the backend cannot be reached, on the whole application: the
// backend decides every promotion, so a sale whose lookups fail is said to be unchecked on that
// sale, before it is paid; Pay asks again, and takes the promotion when the backend answers.
#include "app/upload_pass.h"
#include "blocs/screen_context.h"
#include "components/v_toast_service.h"
#include "flows/till/product_selection.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/basket_product.h"
#include "till_money_helpers.h"

#include <QtTest>

using namespace e2e;

namespace offline_promotions {

// The toasts with that title now shown over the window.
int offlineToastsTitled(QWidget* window, const QString& title)
{
    int n = 0;
    for (VToastCard* card : window->findChildren<VToastCard*>())
        n += card->content().title == title ? 1 : 0;
    return n;
}

std::optional<boost::json::object> offlineHeldLine(SaleWorld& world, const QString& guid)
{
    for (const auto& record : world.backend->records(QStringLiteral("/basketlines"))) {
        if (jsonText(record, "guid") == guid)
            return record;
    }
    return std::nullopt;
}

int offlineLookupsOf(SaleWorld& world, const char* productGuid)
{
    int n = 0;
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/apply-promotions")))
        n += recorded.request.queryValue(QStringLiteral("pguid")) == QLatin1String(productGuid) ? 1 : 0;
    return n;
}

} // namespace offline_promotions

using namespace offline_promotions;

class TestTillPromotionsOffline : public QObject
{
    Q_OBJECT

private slots:
    void aSaleScannedOfflineSaysItsPromotionsAreUnchecked_data();
    void aSaleScannedOfflineSaysItsPromotionsAreUnchecked();
};

void TestTillPromotionsOffline::aSaleScannedOfflineSaysItsPromotionsAreUnchecked_data()
{
    QTest::addColumn<bool>("backBeforePay");
    QTest::addColumn<QString>("total");
    // Coffee Week takes 10 % off the espresso (25.00); the water (15.00) has no promotion.
    QTest::newRow("the network back before Pay") << true << QStringLiteral("37.50");
    QTest::newRow("still down at Pay") << false << QStringLiteral("40.00");
}

void TestTillPromotionsOffline::aSaleScannedOfflineSaysItsPromotionsAreUnchecked()
{
    QFETCH(bool, backBeforePay);
    QFETCH(QString, total);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    const QString title = kPromotionsNotCheckedTitle;
    QCOMPARE(offlineToastsTitled(world.window(), title), 0);

    // The network goes before the first scan.
    QVERIFY(world.backend->setRefusingConnections(true));
    QVERIFY(world.scan(QString::fromLatin1(kEspressoBarcode)));
    const auto sale = world.basket();
    const auto espresso = world.lines().front();
    // Said on this sale, before anything is paid.
    QTRY_COMPARE(offlineToastsTitled(world.window(), title), 1);
    QCOMPARE(espresso->discountPercentage.value_or(0.0), 0.0);
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("25.00"));
    // A second product is not a second warning.
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    QTRY_COMPARE(world.till()->basketPanel()->totalLabel()->text(), QStringLiteral("40.00"));
    QTest::qWait(300);
    QCOMPARE(offlineToastsTitled(world.window(), title), 1);
    QVERIFY(promotionsNotChecked(sale->guid.value_or(QString())));

    if (backBeforePay)
        QVERIFY(world.backend->setRefusingConnections(false));
    world.backend->clearRequests();
    TillPaymentScreen* payment = world.openPayment();
    QVERIFY(payment);
    QVERIFY2(payment->summaryLines().join(QLatin1Char('\n')).contains(total),
        qPrintable(payment->summaryLines().join(QLatin1Char('\n'))));
    if (backBeforePay) {
        // Asked again at Pay, and answered: the espresso carries Coffee Week.
        QCOMPARE(offlineLookupsOf(world, "demo-product-espresso"), 1);
        QCOMPARE(espresso->discountPercentage, std::optional(10.0));
        QCOMPARE(money::cents(espresso->sell), 2250);
        QVERIFY(!promotionsNotChecked(sale->guid.value_or(QString())));
    } else {
        // Asked again and still out of reach: the cashier is told again as the payment opens.
        QCOMPARE(espresso->discountPercentage.value_or(0.0), 0.0);
        QCOMPARE(money::cents(espresso->sell), 2500);
        QVERIFY(offlineToastsTitled(world.window(), title) >= 1);
    }
    QVERIFY(SaleWorld::choose(payment, {{"Cash", ""}}));
    TillPaymentCompleteScreen* complete = world.complete(payment);
    QVERIFY(complete);
    QVERIFY(world.done(complete, sale));

    // The stand-in gets the sale as the cashier was shown it.
    if (!backBeforePay) {
        QVERIFY(world.backend->setRefusingConnections(false));
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(offlineHeldLine(world, *espresso->guid), 10000);
    const auto held = *offlineHeldLine(world, *espresso->guid);
    QCOMPARE(jsonText(held, "sell").toDouble(), backBeforePay ? 22.5 : 25.0);
    QCOMPARE(jsonText(held, "discount_percentage").toDouble(), backBeforePay ? 10.0 : 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(heldTenders(world, *sale->guid).size(), qsizetype(1), 10000);
    const QString tender = heldTenders(world, *sale->guid).front();
    QVERIFY2(tender.startsWith(QStringLiteral("Cash ")), qPrintable(tender));
    QCOMPARE(money::cents(std::optional(tender.mid(5).toDouble())), money::cents(std::optional(total.toDouble())));
}

QTEST_MAIN(TestTillPromotionsOffline)
#include "test_till_promotions_offline.moc"
