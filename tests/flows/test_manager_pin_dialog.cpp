/*
 * Drives the manager PIN dialog in a shown window: a coroutine waits for the dialog's answer while
 * the test types, clicks or destroys the window, then the answer is read from a shared slot. The
 * backend is made to answer 503, so the records added in init decide which PIN authorises.
 * Lock-out state lives in a process-wide instance, so it is reset before and after each test and
 * runs on a clock that the test moves by hand.
 */
#include "blocs/permission_checks.h"
#include "components/manager_pin_dialog.h"
#include "components/v_button_base.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_service.h"
#include "models/permission.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "records_fixture.h"
#include "support/backend_fixture.h"

#include <QLabel>
#include <QtTest>

using namespace std::chrono_literals;

class TestManagerPinDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withoutRequirementNoDialog();
    void dialogShowsItsParts();
    void cancelGivesFalse();
    void tapOutsideGivesFalse();
    void refusedPinKeepsTheDialogOpen();
    void lockOutOutlivesTheDialog();
    void windowGoneGivesFalse();

private:
    // An empty optional means no answer yet, which the tests must tell apart from an answer of
    // false.
    struct Pending
    {
        std::optional<bool> result;
    };
    // The shared pointer is taken by value, so the coroutine frame holds its own reference and can
    // still write its answer after the test has put a new Pending in m_pending.
    static QCoro::Task<void> ask(QWidget* context, std::shared_ptr<Pending> pending)
    {
        pending->result = co_await showManagerPINDialog(context);
    }
    ManagerPinDialog* openDialog();
    QStringList toastTitles() const;
    void requirePin();

    std::unique_ptr<RecordsFixture> m_records;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as a child widget, so it dangles once the window is reset, until init
    // makes a new one.
    QWidget* m_screen = nullptr;
    std::shared_ptr<Pending> m_pending;
    std::optional<QCoro::Task<void>> m_task;
    // Moves only when a test adds to it; real waiting such as qWait does not bring a lock closer
    // to its end.
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::time_point() + 1000h;
};

void TestManagerPinDialog::init()
{
    m_records = std::make_unique<RecordsFixture>();
    m_backend = std::make_unique<BackendFixture>();
    // Offline: the local grants decide.
    m_backend->backend().setFault("/managerpins", DevBackend::statusFault(503));
    m_records->add("permissionBox",
        std::make_shared<Permission>(PermissionFields {.guid = "p-require", .name = "Require Manager PIN"}));
    m_records->add("permissionBox",
        std::make_shared<Permission>(PermissionFields {.guid = "p-manager", .name = "Manager Actions"}));
    m_records->add("userBox",
        std::make_shared<User>(
            UserFields {.guid = "u-cashier", .live = true, .isSignedIn = true, .pin = SecretText("1111")}));
    m_records->add("userBox",
        std::make_shared<User>(
            UserFields {.guid = "u-manager", .fname = "Mandla", .live = true, .pin = SecretText("4321")}));
    m_records->add("userPermissionBox",
        std::make_shared<UserPermission>(
            UserPermissionFields {.userGuid = "u-manager", .permissionGuid = "p-manager"}));
    m_records->add("siteBox", std::make_shared<Site>(SiteFields {.guid = "s1", .cguid = "c1", .isSignedIn = true}));

    // The lambda reads m_now through this, so cleanup has to take the clock out again before the
    // test object goes.
    ManagerPinLockout::instance().setClock([this] { return m_now; });
    ManagerPinLockout::instance().recordSuccess();

    m_window = std::make_unique<QWidget>();
    m_window->resize(1024, 768);
    m_screen = new QWidget(m_window.get());
    m_screen->setGeometry(0, 0, 1024, 768);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_pending = std::make_shared<Pending>();
}

void TestManagerPinDialog::cleanup()
{
    m_task.reset();
    // The window goes before the backend and the records, so a dialog left open by a failed test
    // closes while the things it works with still exist.
    m_window.reset();
    ManagerPinLockout::instance().recordSuccess();
    ManagerPinLockout::instance().setClock({});
    m_backend.reset();
    m_records.reset();
}

void TestManagerPinDialog::requirePin()
{
    // The signed-in cashier gets the grant here and not in init, because
    // withoutRequirementNoDialog needs the same records without it.
    m_records->add("userPermissionBox",
        std::make_shared<UserPermission>(
            UserPermissionFields {.userGuid = "u-cashier", .permissionGuid = "p-require"}));
}

// Gives nullptr when no dialog came up or the window was not exposed, so callers must check the
// result. QVERIFY cannot be used here because it returns without a value.
ManagerPinDialog* TestManagerPinDialog::openDialog()
{
    requirePin();
    // A QCoro task starts running at once, so the dialog can be looked up on the next line without
    // going back to the event loop.
    m_task.emplace(ask(m_screen, m_pending));
    auto* dialog = m_window->findChild<ManagerPinDialog*>();
    if (dialog && !QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return dialog;
}

QStringList TestManagerPinDialog::toastTitles() const
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(m_window.get()))
        titles << card->content().title;
    return titles;
}

void TestManagerPinDialog::withoutRequirementNoDialog()
{
    // Nobody has been granted "Require Manager PIN" at this point, so the answer is true straight
    // away.
    m_task.emplace(ask(m_screen, m_pending));
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(*m_pending->result);
    QVERIFY(!m_window->findChild<ManagerPinDialog*>());
}

void TestManagerPinDialog::dialogShowsItsParts()
{
    ManagerPinDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The dialog covers the whole window, not just its card, which is how it can receive a tap
    // outside the card.
    QCOMPARE(dialog->geometry(), m_window->rect());
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains("Manager PIN"));
    QVERIFY(texts.contains("Manager PIN is required to authorise the action."));
    QCOMPARE(dialog->pinField()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->pinField()->placeholderText(), QString("Enter PIN..."));
    QCOMPARE(dialog->pinField()->height(), 40);
    QTRY_VERIFY(dialog->pinField()->hasFocus());
    QCOMPARE(dialog->cancelButton()->labelText(), QString("Cancel"));
    QCOMPARE(dialog->authoriseButton()->labelText(), QString("Authorise"));

    QTest::keyClicks(dialog->pinField(), "12");
    QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
    QCOMPARE(dialog->pinField()->text(), QString());
    // Enter in the field does nothing.
    QTest::keyClicks(dialog->pinField(), "4321");
    QTest::keyClick(dialog->pinField(), Qt::Key_Return);
    // 4321 is the manager's PIN, so if Enter submitted it the answer would be expected to arrive
    // during this wait.
    QTest::qWait(50);
    QVERIFY(!m_pending->result);
    QVERIFY(!dialog->isBusy());

    // Authorised: the dialog goes and the action may go ahead.
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(*m_pending->result);
    QTRY_VERIFY(!m_window->findChild<ManagerPinDialog*>());
}

void TestManagerPinDialog::cancelGivesFalse()
{
    ManagerPinDialog* dialog = openDialog();
    QVERIFY(dialog);
    // The right PIN is typed first, so the false answer can only come from cancelling.
    QTest::keyClicks(dialog->pinField(), "4321");
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(!*m_pending->result);
    QTRY_VERIFY(!m_window->findChild<ManagerPinDialog*>());
}

void TestManagerPinDialog::tapOutsideGivesFalse()
{
    ManagerPinDialog* dialog = openDialog();
    QVERIFY(dialog);
    // Inside the card nothing happens.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
    QTest::qWait(20);
    QVERIFY(!m_pending->result);
    // The corner point is outside the card but still on the dialog.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(!*m_pending->result);
}

void TestManagerPinDialog::refusedPinKeepsTheDialogOpen()
{
    ManagerPinDialog* dialog = openDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->pinField(), "0000");
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTRY_VERIFY(toastTitles().contains("Invalid Manager PIN"));
    QTRY_VERIFY(!dialog->isBusy());
    QVERIFY(!m_pending->result);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->pinField()->text(), QString("0000"));

    // The refused text stays in the field, so without this the next digits would be added to 0000.
    dialog->pinField()->clear();
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTRY_VERIFY(toastTitles().contains("PIN Required"));

    // Only 0000 has counted as a failure so far, since an empty PIN is no try, so the right PIN is
    // still accepted.
    QTest::keyClicks(dialog->pinField(), "4321");
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(*m_pending->result);
}

void TestManagerPinDialog::lockOutOutlivesTheDialog()
{
    // The failures are recorded directly on the shared instance, so the lock is in place before
    // any dialog exists.
    for (int i = 0; i < ManagerPinLockout::allowedFailures; ++i)
        ManagerPinLockout::instance().recordFailure();
    ManagerPinDialog* dialog = openDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->pinField(), "4321");
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTRY_VERIFY(toastTitles().contains("Too Many Attempts"));
    QTRY_VERIFY(!dialog->isBusy());
    QVERIFY(!m_pending->result);

    // Closing and opening again does not start the count again.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(m_pending->result.has_value());
    // The old slot already holds false and would satisfy the checks below at once.
    m_pending = std::make_shared<Pending>();
    // Calls ask directly because openDialog would add the cashier's grant a second time.
    m_task.emplace(ask(m_screen, m_pending));
    dialog = m_window->findChild<ManagerPinDialog*>();
    // The lookup is repeated on each pass, so the pointer ends up on a dialog that is really
    // showing.
    QTRY_VERIFY((dialog = m_window->findChild<ManagerPinDialog*>()) && dialog->isVisible() && !dialog->isHidden());
    QTest::keyClicks(dialog->pinField(), "4321");
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(!m_pending->result);

    // Thirty seconds is the length of the first lock. The right PIN is still in the field, and the
    // clicks made while locked have not made the lock longer.
    m_now += 30s;
    QTest::mouseClick(dialog->authoriseButton(), Qt::LeftButton);
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(*m_pending->result);
}

void TestManagerPinDialog::windowGoneGivesFalse()
{
    QVERIFY(openDialog());
    // Destroys the dialog along with its window while the coroutine is still waiting. The wait
    // must end with false and not hang, and m_pending outlives the window to receive it.
    m_window.reset();
    QTRY_VERIFY(m_pending->result.has_value());
    QVERIFY(!*m_pending->result);
}

// Widgets need a full application object. The moc include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestManagerPinDialog)
#include "test_manager_pin_dialog.moc"
