// The whole application against the demo stand-in: a line taken off the basket while the till is
// offline is DELETEd at the backend once the till is back online.

#include "app/bar_services.h"
#include "app/main_screen.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "app/v_navigation_bar.h"
#include "app_fixture.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "models/basket_line.h"
#include "platform/analytics.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/auth/slide_up_modal.h"
#include "screens/till/basket_product.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QtTest>

namespace {

// Walks the slide-up modals open over the window and returns the content of the first one that
// holds a site selection screen. It gives null while none is up, so a caller can poll it.
SiteSelectionScreen* sitePicker(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<SiteSelectionScreen*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Counts the DELETE requests recorded for /basketlines that name this guid, in the query or in a
// form field. The named flag makes a request that carries the guid in both places count once.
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
    // Qt Test calls init and cleanup around the test function, so the analytics layer is a fresh
    // fake during the test and none afterwards.
    void init() { AnalyticsService::setLayer(std::make_shared<FakeAnalytics>()); }
    void cleanup() { AnalyticsService::setLayer(nullptr); }
    void lineRemovedOfflineIsDeletedOnceBackOnline();
};

void TestOfflineLineDelete::lineRemovedOfflineIsDeletedOnceBackOnline()
{
    BackendFixture backend;
    backend->seedDemo();
    QTemporaryDir dir;
    MyApp app(dir.filePath(QStringLiteral("TuvanePOS")), recordRegistry());
    app.resize(1280, 800);
    app.show();
    // The root stack may still be null on the first polls; the empty string then simply fails to
    // match and the wait goes on.
    QTRY_COMPARE_WITH_TIMEOUT(app.rootStack() ? app.rootStack()->currentRoute() : QString(),
        QStringLiteral("/sign-in"), 10000);
    auto* signIn = qobject_cast<SignInScreen*>(app.rootStack()->topScreen());
    QVERIFY(signIn);
    QTest::keyClicks(signIn->emailField(), QStringLiteral("owner@demo.test"));
    QTest::keyClicks(signIn->passwordField(), QStringLiteral("demo1234"));
    QTest::mouseClick(signIn->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
    SiteSelectionScreen* picker = nullptr;
    // The assignment is evaluated again on each poll, so picker holds the screen as soon as the
    // wait succeeds.
    QTRY_VERIFY_WITH_TIMEOUT((picker = sitePicker(app.window())), 10000);
    QTest::qWait(400); // the card slides up before it takes taps
    for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
        if (row->text() == QLatin1String("Demo Store"))
            QTest::mouseClick(row, Qt::LeftButton);
    }
    // The named widget wraps the real button, so the click further down goes to the inner
    // button().
    auto* continueButton = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
    QVERIFY(continueButton);
    QTest::mouseClick(continueButton->button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(app.rootStack()->currentRoute(), QStringLiteral("/home"), 30000);

    auto* main = qobject_cast<MainScreen*>(app.rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(0);
    auto* till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(till);
    QTRY_VERIFY(till->basketPanel()->basket());
    till->setFocus();
    // The digits go to the till screen itself rather than a text field, which is why it takes the
    // focus first; Return ends the code.
    QTest::keyClicks(till, QStringLiteral("6001234000011"));
    QTest::keyClick(till, Qt::Key_Return);
    QTRY_COMPARE(till->basketPanel()->rows().size(), 1);
    BasketProduct* row = till->basketPanel()->rows().first();
    // This shared pointer keeps the record alive after the store lets go of it, so isInBox() can
    // still be asked at the end.
    std::shared_ptr<BasketLine> line;
    for (const auto& stored : app.store()->box(QStringLiteral("basketLineBox"))->valuesAs<BasketLine>()) {
        if (stored->productGuid == QLatin1String("demo-product-espresso"))
            line = stored;
    }
    QVERIFY(line && line->guid);
    const QString guid = *line->guid;

    // The network goes: the health check finds it, the bar says so.
    backend->setFault(QStringLiteral("/health"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    // With this path failing as well, no DELETE can get through before the faults are cleared.
    backend->setFault(QStringLiteral("/basketlines"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    auto* bar = app.window()->findChild<VNavigationBar*>();
    QVERIFY(bar);
    awaitTask(BarServices::checkConnection(bar));
    QTRY_VERIFY(app.window()->findChild<QWidget*>(QStringLiteral("offlineBadge")));

    // The cashier takes the line off: gone from the basket, its DELETE owed.
    QTest::mouseClick(row, Qt::LeftButton);
    QWidget* remove = nullptr;
    // The delete button is looked up inside the row and has to be visible, since the tap on the
    // row is what brings it up.
    QTRY_VERIFY((remove = row->findChild<QWidget*>(QStringLiteral("deleteLine"))) && remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_COMPARE(till->basketPanel()->rows().size(), 0);
    // Offline removal is a soft delete: deletedAt is set while the record stays in its box, and
    // that record is what still tells the upload pass about the DELETE.
    QTRY_VERIFY(line->deletedAt.isValid());
    // The pause gives a premature removal time to happen before the record is checked.
    QTest::qWait(200);
    QVERIFY(line->isInBox());

    // Back online: the tap on the offline badge checks the connection and runs the upload pass.
    backend->clearFaults();
    // Forgetting the earlier requests makes the count below cover only what is sent after the
    // connection returns.
    backend->clearRequests();
    QWidget* badge = app.window()->findChild<QWidget*>(QStringLiteral("offlineBadge"));
    QVERIFY(badge);
    QTest::mouseClick(badge, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(deletesOf(backend.backend(), guid), 1, 10000);
    // Once the backend has taken the DELETE, the record itself leaves the box.
    QTRY_VERIFY(!line->isInBox());
    QTRY_VERIFY(!app.window()->findChild<QWidget*>(QStringLiteral("offlineBadge")));
    // Going back online must not bring the removed row back.
    QCOMPARE(till->basketPanel()->rows().size(), 0);
    saveScreenshot(app.window(), QStringLiteral("offline_line_deleted"));
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestOfflineLineDelete)
#include "test_offline_line_delete.moc"
