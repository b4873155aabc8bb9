// The till stops dead with cash and a card approval taken on a sale, and its next start is itself cut short at one of
// the points the application's start passes (its services made, its sign-in screen made, painted,
// what runs behind it started). The start after that must still reverse the approval once, find
// the stopped sale on the till with its cash, tell the cashier so, and delete nothing. The real
// application, the stand-in backend and the card service in process.

#include "e2e/e2e_fixture.h"
#include "e2e/shown_toasts.h"
#include "e2e/stopped_payment.h"

#include "app/my_app.h"
#include "app/root_stack.h"
#include "blocs/tender_bloc.h"
#include "models/tender.h"
#include "rules/payment_money.h"
#include "store/box_set.h"
#include "store/store.h"
#include "support/person.h"

#include <QPointer>

using namespace e2e;

namespace app_restart {

enum class CutAt {
    servicesMade,
    signInScreenMade,
    signInScreenPainted,
    aTurnAfterThePaint,
    storeOpen,
};

// Starts the application on the folder and closes it the first time `cut` holds, checked at every
// turn; the application may be anywhere in its start then. False when the point never came.
bool startAndCut(const QString& folder, CutAt cut)
{
    auto app = std::make_unique<MyApp>(folder, recordRegistry());
    app->resize(1280, 800);
    app->show();
    bool painted = false;
    int turnsSincePaint = -1;
    QObject::connect(app.get(), &MyApp::firstScreenShown, app.get(), [&] { painted = true; });
    const auto reached = [&] {
        switch (cut) {
        case CutAt::servicesMade:
            return app->services() != nullptr && !app->rootStack();
        case CutAt::signInScreenMade:
            return app->rootStack() != nullptr && !painted;
        case CutAt::signInScreenPainted:
            return painted;
        case CutAt::aTurnAfterThePaint:
            if (painted)
                ++turnsSincePaint;
            return turnsSincePaint >= 1;
        case CutAt::storeOpen:
            return app->state() != MyApp::State::opening;
        }
        return false;
    };
    bool cutShort = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (app && reached()) {
            turn.stop();
            cutShort = true;
            // Closed from inside the event loop, between two of the start's turns.
            app.reset();
        }
    });
    turn.start();
    const bool came = waitUntil([&] { return cutShort; }, 30000);
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return came;
}

} // namespace app_restart

using namespace app_restart;

Q_DECLARE_METATYPE(app_restart::CutAt)

class TestAppRestart : public QObject
{
    Q_OBJECT

private slots:
    void aStartCutShortAfterACrashLosesNoPayment_data();
    void aStartCutShortAfterACrashLosesNoPayment();
};

void TestAppRestart::aStartCutShortAfterACrashLosesNoPayment_data()
{
    QTest::addColumn<CutAt>("cut");
    QTest::newRow("its services made") << CutAt::servicesMade;
    QTest::newRow("its sign-in screen made") << CutAt::signInScreenMade;
    QTest::newRow("its sign-in screen painted") << CutAt::signInScreenPainted;
    QTest::newRow("a turn after the paint") << CutAt::aTurnAfterThePaint;
    QTest::newRow("its store open") << CutAt::storeOpen;
}

void TestAppRestart::aStartCutShortAfterACrashLosesNoPayment()
{
    QFETCH(CutAt, cut);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    const StoppedPayment stopped = payCashAndCardThenStopDead(world);
    QVERIFY(!stopped.basketGuid.isEmpty());
    const QString& basketGuid = stopped.basketGuid;
    const QString& rrn = stopped.rrn;

    // Watched over both starts: the cut one may have settled the payment and told of it already.
    ShownToasts toasts;
    QVERIFY(startAndCut(world.storeFolder(), cut));
    // A cut start that got as far as settling the payment told of it on a screen that went with
    // it; the next start finds the card void and has nothing more to tell.
    bool settledByTheCutStart = false;
    {
        auto store = Store::open(world.storeFolder(), recordRegistry());
        QCoro::waitFor(openBoxes(*store, {QStringLiteral("tenderBox")}));
        for (const auto& tender : store->box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
            if (tender->basketGuid == basketGuid && tender->title == QLatin1String("PAX")
                && tender->deletedAt.isValid())
                settledByTheCutStart = true;
        }
    }
    // Up to the paint the store's openings have not begun, so nothing can have been settled. From a
    // turn after it they run, and a busy machine may let them get as far as the settle before the
    // cut: either way the next start must end with the card reversed once.
    if (cut < CutAt::aTurnAfterThePaint)
        QVERIFY(!settledByTheCutStart);
    QVERIFY(world.restart());
    // The card's approval, which nothing finished, was reversed at the card service once, however
    // far the cut start had got.
    QVERIFY(waitUntil([&] { return adviceTypesFor(world.card(), rrn).size() >= 1; }, 10000));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QCOMPARE(adviceTypesFor(world.card(), rrn), QStringList({"Reverse"}));
    // The cashier read what the till reversed alone and what stays paid on the stopped sale.
    if (!settledByTheCutStart) {
        QTRY_VERIFY2(toasts.seen.join('\n').contains(QStringLiteral("Card Payment Reversed: ")),
            qPrintable(toasts.seen.join('\n')));
        QVERIFY2(toasts.seen.join('\n').contains(QStringLiteral("Sale Not Finished: The till stopped during a "
                                                                "payment. The sale is on the till to finish, with "
                                                                "what was taken still paid: Cash 5.00")),
            qPrintable(toasts.seen.join('\n')));
    }
    // The stopped sale is on the till with its line and its cash, the card void, paid once.
    verifyTheStoppedSaleIsOnTheTill(world, stopped);
    if (QTest::currentTestFailed())
        return;
    // Nothing was deleted at the backend, which holds the stopped sale's cash and its void card, as
    // the till does.
    QCOMPARE(requestsNaming(world, "DELETE", basketGuid), 0);
    QTRY_COMPARE_WITH_TIMEOUT(world.held(basketGuid).tenders, 2, 10000);
}

QTEST_MAIN(TestAppRestart)
#include "test_app_restart.moc"
