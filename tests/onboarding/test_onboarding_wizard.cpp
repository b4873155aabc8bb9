// The onboarding wizard: its pager, the users page, the user editor and "Go to Till", on the real
// services and the stand-in; and the whole application taking a new company's owner through it.

#include "../settings/settings_fixture.h"
#include "app/my_app.h"
#include "app/root_routes.h"
#include "app/root_stack.h"
#include "blocs/user_permission_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/image_pickers/image_file_picker.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_switch.h"
#include "components/v_table_users_onboarding.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_service.h"
#include "models/company.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/company_selection_screen.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/onboarding/onboarding_screens.h"
#include "screens/onboarding/onboarding_style.h"
#include "screens/onboarding/users_editor_onboarding_screen.h"
#include "screens/onboarding/users_setup_screen.h"
#include "screens/settings/users/permissions_editor.h"
#include "support/settle_time.h"

#include "components/v_button_large.h"
#include "components/v_button_primary.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Records what the screens ask of the navigator, and shows nothing.
class FakeImagePicker : public ImageFilePicker
{
public:
    // What the next picks answer with. Left empty, it stands for a picker the user cancelled.
    std::optional<PickedFile> picked;
    // Counts the calls, so a test can wait until the editor has really asked before it checks what
    // followed.
    int asked = 0;
    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest) override
    {
        ++asked;
        // A copy: this compiler moves from a member named in co_return.
        std::optional<PickedFile> answer = picked;
        co_return answer;
    }
};

// Stands in for the navigator and leaves the wizard on screen: a push lands in one list, both
// kinds of replacement land in the other, and the current route stays the same whatever is asked.
// A test can therefore tell a push from a replacement, but not which kind of replacement it was.
class RecordingRoutes : public RootRoutes
{
public:
    void pushNamed(const QString& route) override { pushed << route; }
    void pushReplacementNamed(const QString& route) override { replaced << route; }
    void pushNamedAndRemoveAll(const QString& route) override { replaced << route; }
    void pop() override { }
    QString currentRoute() const override { return QStringLiteral("/onboarding"); }
    QStringList pushed;
    QStringList replaced;
};

// Looks the cards up by window, so any widget inside the window serves as the starting point.
QStringList toastTitles(QWidget* anyWidget)
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(anyWidget->window()))
        titles << card->content().title;
    return titles;
}

// A failed check returns from this helper only. The test is marked as failed, but the caller
// carries on with its next line.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Takes the first open modal whose content is of the type asked for. With plain QWidget any
// content matches, so that form suits only moments when a single modal is open.
template<class T> T* modalContent(QWidget* over)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(over)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Passes a null parent on as a null result, so a page of the wrong type ends as a failed check in
// click() and not as a crash here.
QWidget* child(QWidget* parent, const char* name)
{
    return parent ? parent->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

// With TUVANE_SCREENSHOTS set, a picture of the window; TUVANE_SCREENSHOT_THEME=dark takes the dark theme.
void snapshot(QWidget* widget, const QString& name)
{
    // Leaves before the pause below, so an ordinary run does not spend half a second on each
    // picture.
    if (qEnvironmentVariableIsEmpty("TUVANE_SCREENSHOTS"))
        return;
    // Let a modal finish sliding in.
    QTest::qWait(500);
    saveScreenshot(widget->window(), name + (currentTheme().dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a matching _data
// function once per row. Each wizard test builds its own Wizard and each whole-application test
// its own RealApp, so no store, backend or window is carried from one test to the next.
class TestOnboardingWizard : public QObject
{
    Q_OBJECT

private:
    // A window with the wizard in it, a navigator that only records, and the real services.
    struct Wizard
    {
        explicit Wizard(QStringList grants = SettingsFixture::allPermissionNames())
            : fixture(std::move(grants))
        {
            // The recording navigator is in place before the screens are built, so nothing they do
            // from their constructors on can reach another one.
            RootRoutes::setCurrent(&routes);
            window.resize(1280, 800);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            screens = new OnboardingScreens;
            layout->addWidget(screens);
            window.show();
            // Gives the event loop a moment to show the window and lay it out, since the tests
            // click at real positions.
            QTest::qWait(20);
        }
        ~Wizard()
        {
            // The screens go first, while the navigator, the window and the services they use
            // still exist. Deleting them by hand also takes them out of the window, which would
            // otherwise delete them as its children later.
            delete screens;
            RootRoutes::setCurrent(nullptr);
        }
        OnboardingPager* pager() const { return screens->pager(); }
        // Waits for a movement to end and returns at once when none is under way. The press before
        // it must therefore have started the movement already, which the pager test checks right
        // after its click on a dot.
        void settle() { QTRY_VERIFY_WITH_TIMEOUT(!pager()->isMoving(), 10000); }
        // Null when the pager has not built that page, has already dropped it, or holds another
        // type there.
        template<class T> T* page(int index) const { return qobject_cast<T*>(pager()->page(index)); }
        void toUsersPage()
        {
            // Works only from the welcome page, because the button is looked up on page 0 and that
            // page does not exist while another one is settled.
            click(child(page<OnboardingWelcomeScreen>(0), "continueButton"));
            settle();
        }

        // Members are built in this order and destroyed in reverse, so the services are there
        // before the window and outlast it.
        SettingsFixture fixture;
        RecordingRoutes routes;
        QWidget window;
        OnboardingScreens* screens;
    };

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the theme is set before any widget is
    // made.
    void initTestCase()
    {
        if (qEnvironmentVariable("TUVANE_SCREENSHOT_THEME") == QLatin1String("dark"))
            applyTheme(darkTheme());
    }
    void pagerMovesOnlyByItsButtonsAndDots();
    void skipAsksFirst();
    void usersPageIsBuiltAfreshAndDownloadsTheUsers();
    void usersPageStates_data();
    void usersPageStates();
    void newUserIsPostedWithATypedPasswordOrNone_data();
    void newUserIsPostedWithATypedPasswordOrNone();
    void editorWorksOnACopyAndShowsNoStoredPassword();
    void editorOffersOnlyWhatTheSignedInUserMayGrant();
    void existingUsersGrantsAreWrittenAndRetried();
    void userSaveWithoutAnAnswerKeepsTheUserUnsent();
    void pictureIsUploadedAndAppliedAtSave();
    void goToTill_data();
    void goToTill();
    void goToTillWithoutASignedInCompanyChangesNothing();
    void freshShopOwnerGoesThroughTheWizard();
    void onboardedCompanySkipsTheWizardWhenAnotherIsNot();
    void pictureFillsItsPaneAtEverySize();
};

void TestOnboardingWizard::pagerMovesOnlyByItsButtonsAndDots()
{
    Wizard wizard;
    OnboardingPager* pager = wizard.pager();
    QCOMPARE(pager->currentPage(), 0);
    QVERIFY(wizard.page<OnboardingWelcomeScreen>(0));
    // The users page is not built in advance; it comes into being only when the pager goes there.
    QVERIFY(!pager->page(1));

    // Neither a wheel nor a drag moves it.
    QWheelEvent wheel(QPointF(600, 300), pager->mapToGlobal(QPointF(600, 300)), QPoint(), QPoint(-240, 0), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // The wheel event carries a sideways turn of two notches, at 120 units a notch, which an
    // ordinary scrolling area would follow.
    QApplication::sendEvent(pager, &wheel);
    // The drag covers 800 of the window's 1280 pixels to the left, enough to turn a page in a
    // pager that can be swiped.
    QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(900, 300));
    QTest::mouseMove(pager, QPoint(100, 300));
    QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(100, 300));
    QCOMPARE(pager->position(), 0.0);
    // The position alone would not show a movement that started and came back, so the count is
    // checked too.
    QCOMPARE(pager->movementCount(), 0);

    // The third dot goes straight to the end, past the users page, in one movement.
    // Every step of the way is read as it is taken: a fixed pause may land past the movement's end
    // on a busy machine.
    OnboardingDots* dots = wizard.screens->dots();
    // Collects the positions strictly between the first and last page, as proof that the pager
    // slid there and did not jump.
    QList<double> between;
    bool dotsFollowed = true;
    // Slots run in the order they were connected. This one is connected after the screens were
    // built, so dots that follow the same signal already hold the new position when it compares
    // the two. One mismatch keeps dotsFollowed false for good.
    const auto watch = connect(pager, &OnboardingPager::positionChanged, pager, [&](double at) {
        if (at > 0 && at < 2)
            between << at;
        dotsFollowed = dotsFollowed && dots->position() == at;
    });
    QTest::mouseClick(dots, Qt::LeftButton, {}, dots->dotCentre(2));
    // Read straight after the click, so the movement has to start within the click itself. The
    // waiting helper depends on that.
    QVERIFY(pager->isMoving());
    QTRY_VERIFY_WITH_TIMEOUT(!between.isEmpty(), 10000);
    wizard.settle();
    // The watch covers this one movement. The moves further down are judged by the page they end
    // on.
    disconnect(watch);
    QVERIFY(dotsFollowed);
    QCOMPARE(dots->position(), pager->position());
    QCOMPARE(pager->currentPage(), 2);
    QCOMPARE(pager->position(), 2.0);
    // Crossing two pages counts as one movement, not as one for each page passed.
    QCOMPARE(pager->movementCount(), 1);
    QVERIFY(wizard.page<OnboardingCompleteScreen>(2));
    // The first page is dropped once it has been left, so pointers to its widgets must not be kept
    // across a move.
    QVERIFY(!pager->page(0));

    // Moves past either end stop at the first and last pages.
    pager->animateTo(OnboardingLayout::skipTarget, OnboardingLayout::pageMoveMs);
    wizard.settle();
    // The pager was already on the last page, so a target beyond it leaves it there.
    QCOMPARE(pager->currentPage(), 2);
    // A target of -3 is held at page 0, the nearest page there is.
    pager->animateTo(-3, OnboardingLayout::pageMoveMs);
    wizard.settle();
    QCOMPARE(pager->currentPage(), 0);

    // The curve starts slowly and ends settled.
    const QEasingCurve curve = onboardingEmphasizedCurve();
    // At a tenth of the time less than a tenth of the way is done, yet at half time more than four
    // fifths is. The curve is thus not symmetrical: it sets off gently, covers most of the way
    // early and spends the second half slowing down.
    QVERIFY(curve.valueForProgress(0.1) < 0.1);
    QVERIFY(curve.valueForProgress(0.5) > 0.8);
    // The end has to be exactly 1, or the pager would come to rest just short of a whole page.
    QCOMPARE(curve.valueForProgress(1.0), 1.0);
}

void TestOnboardingWizard::skipAsksFirst()
{
    // Goes through the question twice: cancelling must leave the pager untouched, and confirming
    // must take it past the users page to the end in one movement.
    Wizard wizard;
    auto* welcome = wizard.page<OnboardingWelcomeScreen>(0);
    snapshot(&wizard.window, QStringLiteral("wizard-welcome"));
    click(child(welcome, "skipButton"));
    QWidget* dialog = nullptr;
    // The inner parentheses keep the assignment one macro argument and mark it as intended. The
    // macro repeats it until a modal is found, so the pointer is set as soon as the check passes.
    QTRY_VERIFY((dialog = modalContent<QWidget>(&wizard.window)));
    // Gives the dialog time to slide into place before its buttons are pressed.
    QTest::qWait(350);
    snapshot(&wizard.window, QStringLiteral("wizard-skip-dialog"));
    click(child(dialog, "cancelSkipButton"));
    // Waits until the first dialog is gone. Otherwise the lookup after the second press could find
    // the old one and click a button that is on its way out.
    QTRY_VERIFY(SlideUpModal::openOver(&wizard.window).isEmpty());
    QCOMPARE(wizard.pager()->movementCount(), 0);
    QCOMPARE(wizard.pager()->currentPage(), 0);

    click(child(welcome, "skipButton"));
    QTRY_VERIFY((dialog = modalContent<QWidget>(&wizard.window)));
    QTest::qWait(350);
    click(child(dialog, "confirmSkipButton"));
    wizard.settle();
    // Still one in all: the cancelled attempt added nothing, and the skip went over the users page
    // without stopping.
    QCOMPARE(wizard.pager()->movementCount(), 1);
    QCOMPARE(wizard.pager()->currentPage(), 2);
    // Skipping writes nothing.
    QVERIFY(wizard.fixture.requests("/companies", "PATCH").isEmpty());
    snapshot(&wizard.window, QStringLiteral("wizard-complete"));
}

void TestOnboardingWizard::usersPageIsBuiltAfreshAndDownloadsTheUsers()
{
    Wizard wizard;
    // A user only the backend knows so far.
    wizard.fixture.backend().addRecord(QStringLiteral("/users"),
        {{"guid", "u-remote"}, {"cguid", kSettingsCompany}, {"fname", "Rita"}, {"sname", "Remote"},
            {"email", "rita@cafe.test"}, {"live", 1}});
    // The remote user has to be on the backend before this step, because the page starts its
    // download when it is built.
    wizard.toUsersPage();
    // A guarded pointer, since the test later watches for this very page to be destroyed.
    QPointer<UsersSetupScreen> first = wizard.page<UsersSetupScreen>(1);
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(first->isDownloadDone(), 8000);
    // The fixture's own user plus the one downloaded makes two rows.
    QCOMPARE(first->table()->rowCount(), 2);
    // Taken as a baseline: requests add up over the whole test, so a second start-up shows only as
    // a number higher than this one.
    const int checks = wizard.fixture.requests("/health", "GET").size();
    QVERIFY(checks >= 1);
    snapshot(&wizard.window, QStringLiteral("wizard-users"));

    click(child(first, "usersBackButton"));
    wizard.settle();
    QCOMPARE(wizard.pager()->currentPage(), 0);
    // Waited for and not checked at once, as the page may be deleted a little after the movement
    // has ended. Only when it is gone does the next visit prove that a new page was built.
    QTRY_VERIFY(!first);
    wizard.toUsersPage();
    QVERIFY(wizard.page<UsersSetupScreen>(1));
    // Its start-up runs again.
    QTRY_VERIFY(wizard.fixture.requests("/health", "GET").size() > checks);

    // The rebuilt page must work like the first one, so the way on is taken from it.
    click(child(wizard.page<UsersSetupScreen>(1), "usersContinueButton"));
    wizard.settle();
    QCOMPARE(wizard.pager()->currentPage(), 2);
}

void TestOnboardingWizard::usersPageStates_data()
{
    // Each row sets up the store and the window width, then names what the page shows and whether
    // Continue leaves it. A row count of -1 means that the page has no table at all, which differs
    // from a table with 0 rows.
    QTest::addColumn<QString>("users");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("emptyState");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("besideContinue");
    QTest::newRow("no users") << "none" << 1280 << true << -1 << false << false;
    // A user marked as deleted still counts as a record: the page shows an empty table, not the
    // empty state, and lets the owner move on.
    QTest::newRow("only deleted users") << "deleted" << 1280 << false << 0 << true << false;
    QTest::newRow("a user, wide") << "live" << 1280 << false << 1 << true << false;
    // The same store as in the row above. Only the width differs, and it moves the Add User button
    // beside Continue.
    QTest::newRow("a user, narrow") << "live" << 900 << false << 1 << true << true;
}

void TestOnboardingWizard::usersPageStates()
{
    QFETCH(QString, users);
    QFETCH(int, width);
    QFETCH(bool, emptyState);
    QFETCH(int, rows);
    QFETCH(bool, moves);
    QFETCH(bool, besideContinue);
    Wizard wizard;
    Box* box = wizard.fixture.box(QStringLiteral("userBox"));
    // Changed before the users page is opened, because the page is then built from what the store
    // holds.
    auto owner = box->valuesAs<User>().front();
    // The first branch deletes the record itself. The second keeps it in the box with a deletion
    // time, and the page has to tell the two apart.
    if (users == QLatin1String("none")) {
        owner->delete_();
    } else if (users == QLatin1String("deleted")) {
        owner->deletedAt = QDateTime::currentDateTime();
        owner->save();
    }
    wizard.window.resize(width, 800);
    if (width < OnboardingLayout::wideFrom)
        snapshot(&wizard.window, QStringLiteral("wizard-welcome-narrow"));
    wizard.toUsersPage();
    if (width < OnboardingLayout::wideFrom)
        snapshot(&wizard.window, QStringLiteral("wizard-users-narrow"));
    auto* page = wizard.page<UsersSetupScreen>(1);
    QVERIFY(page);
    // Checked as soon as the page has settled, without waiting for its download, so this is what
    // the local store alone leads to.
    QCOMPARE(page->isEmptyStateShown(), emptyState);
    QCOMPARE(page->table() ? page->table()->rowCount() : -1, rows);
    QCOMPARE(page->addUserButton()->isVisible(), !emptyState);
    // The button's place has a meaning only while the button is shown, so the empty state leaves
    // this check out.
    if (!emptyState)
        QCOMPARE(page->isAddUserBesideContinue(), besideContinue);
    if (users == QLatin1String("none"))
        snapshot(&wizard.window, QStringLiteral("wizard-users-empty"));

    click(child(page, "usersContinueButton"));
    wizard.settle();
    // Where Continue is refused, no movement starts, the wait above returns at once and the pager
    // is still on page 1.
    QCOMPARE(wizard.pager()->currentPage(), moves ? 2 : 1);
    // Tested both ways: the refusal must be explained, and a permitted move must not show the
    // message.
    QCOMPARE(toastTitles(&wizard.window).contains(QStringLiteral("Till has 0 users")), !moves);
}

void TestOnboardingWizard::newUserIsPostedWithATypedPasswordOrNone_data()
{
    // The second column is what the posted form should hold. The marker "<absent>" is what formOf
    // is expected to give for a field that was not sent, so a password sent empty would fail the
    // first row.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("no password") << ""
                                 << "<absent>";
    QTest::newRow("typed password") << "s3cret-pw"
                                    << "s3cret-pw";
}

void TestOnboardingWizard::newUserIsPostedWithATypedPasswordOrNone()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    Wizard wizard;
    wizard.toUsersPage();
    auto* page = wizard.page<UsersSetupScreen>(1);
    // Later counts are compared with this one, so the test does not depend on how many users the
    // fixture starts with.
    const int before = wizard.fixture.box(QStringLiteral("userBox"))->length();
    click(page->addUserButton());
    UsersEditorOnboardingScreen* editor = nullptr;
    QTRY_VERIFY((editor = modalContent<UsersEditorOnboardingScreen>(&wizard.window)));
    QVERIFY(editor->isNewUser());
    QCOMPARE(editor->titleText(), QStringLiteral("New User"));
    QVERIFY(!editor->isDeleteOffered());
    // Nothing enters the store before Save.
    QCOMPARE(wizard.fixture.box(QStringLiteral("userBox"))->length(), before);
    // The permissions are loaded after the editor opens. Saving or ticking a row before they are
    // ready would act on an incomplete list.
    QTRY_VERIFY(editor->permissions()->isReady());

    // The required fields first.
    click(child(editor, "saveButton"));
    QTRY_VERIFY(toastTitles(editor).contains(QStringLiteral("Validation Error")));
    QVERIFY(wizard.fixture.requests("/users", "POST").isEmpty());

    QTest::keyClicks(editor->firstNameField(), QStringLiteral("Sipho"));
    QTest::keyClicks(editor->lastNameField(), QStringLiteral("Dlamini"));
    QTest::keyClicks(editor->emailField(), QStringLiteral("sipho@cafe.test"));
    // Typing an empty string presses no key, so the row without a password leaves the field
    // untouched.
    QTest::keyClicks(editor->passwordField(), typed);
    // Ticks exactly one permission, which is why exactly one grant is expected in the requests
    // below.
    editor->permissions()->row(QStringLiteral("Allow Sale"))->click();
    // The validation message from the first attempt is still up and would otherwise be in the
    // picture.
    if (typed.isEmpty()) {
        for (VToastCard* card : VToastService::instance().cards(editor->window()))
            card->close();
        snapshot(&wizard.window, QStringLiteral("wizard-user-editor"));
    }
    // A successful save closes and destroys the editor, so the guard turning null is the sign of
    // success. The plain pointer must not be used after that.
    QPointer<UsersEditorOnboardingScreen> guard(editor);
    click(child(editor, "saveButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);

    const auto posts = wizard.fixture.requests("/users", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(formOf(posts[0].form, "email"), QStringLiteral("sipho@cafe.test"));
    QCOMPARE(formOf(posts[0].form, "password"), sent);
    // A user without a PIN must not be sent with the word "null" as the PIN.
    QVERIFY(formOf(posts[0].form, "login_pin") != QLatin1String("null"));
    // A new user's grants: no delete first, one insert.
    QVERIFY(wizard.fixture.requests("/userpermissions", "DELETE").isEmpty());
    const auto grants = wizard.fixture.requests("/userpermissions", "POST");
    QCOMPARE(grants.size(), 1);
    QCOMPARE(formOf(grants[0].form, "pguid"), SettingsFixture::permissionGuid(QStringLiteral("Allow Sale")));
    QCOMPARE(wizard.fixture.box(QStringLiteral("userBox"))->length(), before + 1);
    // Waited for, because the page behind the modal may refresh its table a moment after the
    // editor has gone.
    QTRY_COMPARE(page->table()->rowCount(), before + 1);
    if (typed.isEmpty())
        snapshot(&wizard.window, QStringLiteral("wizard-users-with-user"));
}

void TestOnboardingWizard::editorWorksOnACopyAndShowsNoStoredPassword()
{
    Wizard wizard;
    auto other = wizard.fixture.addUser(QStringLiteral("u-other"), QStringLiteral("Olga"), "olga@cafe.test");
    // A password is put into the local record so that the search through the fields below has
    // something it could find.
    other->password = QStringLiteral("stored-secret");
    other->save();
    wizard.toUsersPage();
    auto* page = wizard.page<UsersSetupScreen>(1);
    // Handing over a user that is already stored opens the editor for changes; the Add User button
    // opens it for a new one.
    auto* editor = qobject_cast<UsersEditorOnboardingScreen*>(page->showAddUserModal(other));
    QVERIFY(editor);
    QVERIFY(!editor->isNewUser());
    QCOMPARE(editor->titleText(), QStringLiteral("Edit Olga Smith"));
    QVERIFY(editor->isDeleteOffered());
    QVERIFY(editor->passwordField()->text().isEmpty());
    // The check is on the field's parent, so the whole password row has to be hidden and not just
    // its input.
    QVERIFY(!editor->passwordField()->parentWidget()->isVisible());
    // Without this the loop below would pass on an editor that has no fields at all.
    QVERIFY(!editor->findChildren<QLineEdit*>().isEmpty());
    for (QLineEdit* field : editor->findChildren<QLineEdit*>())
        QVERIFY(!field->text().contains(QStringLiteral("stored-secret")));

    // Typing then leaving changes nothing, in the store or in memory.
    editor->firstNameField()->clear();
    // Key presses add to what the field holds, so it was cleared first; otherwise the text would
    // be the old name and the new one run together.
    QTest::keyClicks(editor->firstNameField(), QStringLiteral("Changed"));
    click(editor->statusSwitch());
    QPointer<UsersEditorOnboardingScreen> guard(editor);
    click(child(editor, "cancelButton"));
    QTRY_VERIFY(!guard);
    // This is the very object handed to the editor. An edit written straight into it would show
    // here even if it was never saved.
    QCOMPARE(other->fname, std::optional<QString>(QStringLiteral("Olga")));
    QCOMPARE(other->live, std::optional<bool>(true));
    QVERIFY(wizard.fixture.requests("/users", "PATCH").isEmpty());

    // The signed-in user cannot delete themself.
    auto me = wizard.fixture.box(QStringLiteral("userBox"))->valuesAs<User>().front();
    auto* self = qobject_cast<UsersEditorOnboardingScreen*>(page->showAddUserModal(me));
    QVERIFY(self->isSelf());
    QVERIFY(!self->isDeleteOffered());
    // The button exists in the editor but stays hidden, so its visibility is checked and not its
    // absence.
    QVERIFY(!child(self, "deleteButton")->isVisible());
    snapshot(&wizard.window, QStringLiteral("wizard-user-editor-existing"));
}

void TestOnboardingWizard::editorOffersOnlyWhatTheSignedInUserMayGrant()
{
    // The owner holds two of the till's permissions.
    Wizard wizard({QStringLiteral("Allow Sale"), QStringLiteral("Allow Users")});
    wizard.toUsersPage();
    auto* page = wizard.page<UsersSetupScreen>(1);
    // This user is made in memory only and is not put in the box, so the editor treats it as new.
    auto newcomer = std::make_shared<User>(UserFields {.guid = "u-new", .cguid = kSettingsCompany, .live = true});
    auto* editor = qobject_cast<UsersEditorOnboardingScreen*>(page->showAddUserModal(newcomer));
    QTRY_VERIFY(editor->permissions()->isReady());
    PermissionsEditor* permissions = editor->permissions();
    // And, free of the manager's PIN, may put a user under it or make them a manager.
    QCOMPARE(permissions->shownRowCount(), 4);
    // The four rows are the two permissions the owner holds and the two that concern the manager.
    QVERIFY(permissions->row(QStringLiteral("Allow Sale")));
    QVERIFY(permissions->row(QStringLiteral("Allow Users")));
    QVERIFY(permissions->row(QStringLiteral("Require Manager PIN")));
    QVERIFY(permissions->row(QStringLiteral("Manager Actions")));
    QVERIFY(!permissions->row(QStringLiteral("Allow Reports")));
    // The limit also holds when the grants are set directly, so hiding the row is not the only
    // thing that enforces it.
    QVERIFY(!permissions->grants().set(QStringLiteral("Allow Reports"), true));
    // A role's template is cut down the same way.
    permissions->grants().applyTemplate({SettingsFixture::permissionGuid(QStringLiteral("Allow Reports")),
        SettingsFixture::permissionGuid(QStringLiteral("Allow Sale"))});
    // Of the two permissions in the template only the one the owner holds gets through: Allow Sale
    // is set and Allow Reports is dropped without an error.
    QVERIFY(permissions->grants().holds(QStringLiteral("Allow Sale")));
    QVERIFY(!permissions->grants().holds(QStringLiteral("Allow Reports")));

    // The owner's own grants: "Allow Users" stays offered in the wizard.
    auto me = wizard.fixture.box(QStringLiteral("userBox"))->valuesAs<User>().front();
    auto* self = qobject_cast<UsersEditorOnboardingScreen*>(page->showAddUserModal(me));
    QTRY_VERIFY(self->permissions()->isReady());
    QVERIFY(self->permissions()->row(QStringLiteral("Allow Users")));
    QCOMPARE(self->permissions()->shownRowCount(), 4);
}

void TestOnboardingWizard::existingUsersGrantsAreWrittenAndRetried()
{
    Wizard wizard;
    auto other = wizard.fixture.addUser(QStringLiteral("u-other"), QStringLiteral("Olga"), "olga@cafe.test");
    // Granted before the page opens, so the editor finds this permission already ticked.
    wizard.fixture.grant(QStringLiteral("u-other"), QStringLiteral("Allow Reports"));
    wizard.toUsersPage();
    auto* editor
        = qobject_cast<UsersEditorOnboardingScreen*>(wizard.page<UsersSetupScreen>(1)->showAddUserModal(other));
    QTRY_VERIFY(editor->permissions()->isReady());
    // A click flips a row. Allow Sale goes on and Allow Reports goes off, so the user should end
    // up with Allow Sale alone.
    editor->permissions()->row(QStringLiteral("Allow Sale"))->click();
    editor->permissions()->row(QStringLiteral("Allow Reports"))->click();
    // A right taken away: the user's grants are deleted (the read and the delete get through) and
    // the insert of what stays fails.
    DevBackend::Fault fault = DevBackend::statusFault(500);
    // Requests to this path are counted: the first two, the read and the delete, pass, and the
    // third, the insert, gets the error.
    fault.after = 2;
    // One failure only, so any further request to the path would be answered normally.
    fault.times = 1;
    wizard.fixture.backend().setFault(QStringLiteral("/userpermissions"), fault);
    // Drops what opening the page and the editor sent, so the counts below belong to the save
    // alone.
    wizard.fixture.backend().clearRequests();
    click(child(editor, "saveButton"));
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(editor).contains(QStringLiteral("Not Saved to the Server")), 5000);
    // The editor stays open and usable after the failure, so the owner can try again from the same
    // form.
    QVERIFY(!editor->isBusy());
    // The user's own record went through. Only the grants are left unfinished, and they are
    // remembered separately under the user's guid.
    QCOMPARE(wizard.fixture.requests("/users", "PATCH").size(), 1);
    QCOMPARE(wizard.fixture.requests("/userpermissions", "DELETE").size(), 1);
    QVERIFY(service<UserPermissionBloc>().hasPendingUserPermissions(QStringLiteral("u-other")));
    // The upload pass finishes it: the backend holds nothing now, so what stays is inserted and
    // nothing is deleted again.
    wizard.fixture.backend().clearFaults();
    wizard.fixture.backend().clearRequests();
    // One piece of work was left over, and the pass reports it as done.
    QCOMPARE(awaitTask(service<UserPermissionBloc>().resendPendingUserPermissions()), 1);
    QCOMPARE(wizard.fixture.requests("/userpermissions", "DELETE").size(), 0);
    const auto inserts = wizard.fixture.requests("/userpermissions", "POST");
    // Allow Sale is the only insert. Allow Reports had been taken away and must not come back with
    // the retry.
    QCOMPARE(inserts.size(), 1);
    QCOMPARE(formOf(inserts[0].form, "pguid"), SettingsFixture::permissionGuid(QStringLiteral("Allow Sale")));
    QVERIFY(!service<UserPermissionBloc>().hasPendingUserPermissions(QStringLiteral("u-other")));
}

void TestOnboardingWizard::userSaveWithoutAnAnswerKeepsTheUserUnsent()
{
    Wizard wizard;
    wizard.toUsersPage();
    auto newcomer = std::make_shared<User>(UserFields {.guid = "u-new", .cguid = kSettingsCompany, .live = true});
    auto* editor
        = qobject_cast<UsersEditorOnboardingScreen*>(wizard.page<UsersSetupScreen>(1)->showAddUserModal(newcomer));
    QTRY_VERIFY(editor->permissions()->isReady());
    // Only a first name and an address are typed. The save below still gets past validation, so
    // the last name is not required.
    QTest::keyClicks(editor->firstNameField(), QStringLiteral("Nandi"));
    QTest::keyClicks(editor->emailField(), QStringLiteral("nandi@cafe.test"));
    // The connection is cut without any status, so the editor gets no answer at all, which is a
    // different case from a refusal.
    wizard.fixture.backend().setFault(
        QStringLiteral("/users"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    click(child(editor, "saveButton"));
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(editor).contains(QStringLiteral("Not Saved to the Server")), 10000);
    QVERIFY(!editor->isBusy());
    QVERIFY(child(editor, "saveButton")->isVisible());
    // The user is kept locally although the server did not take it, and the flag below marks it as
    // still to be sent.
    QVERIFY(newcomer->isInBox());
    QVERIFY(!newcomer->isUploaded);
    // The typed values reach the user object before the outcome is known, so a failed save does
    // not lose them.
    QCOMPARE(newcomer->fname, std::optional<QString>(QStringLiteral("Nandi")));
}

void TestOnboardingWizard::pictureIsUploadedAndAppliedAtSave()
{
    Wizard wizard;
    auto other = wizard.fixture.addUser(QStringLiteral("u-other"), QStringLiteral("Olga"), "olga@cafe.test");
    wizard.toUsersPage();
    auto* editor
        = qobject_cast<UsersEditorOnboardingScreen*>(wizard.page<UsersSetupScreen>(1)->showAddUserModal(other));
    QTRY_VERIFY(editor->permissions()->isReady());
    // The folder and the picture in it are removed at the end of the scope, so it has to outlive
    // every upload in this test.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("face.png"));
    QVERIFY(QImage(20, 20, QImage::Format_RGB32).save(file));
    FakeImagePicker picker;
    // The picker lives on this function's stack and stays owned by it; the editor is only given
    // its address.
    editor->setImagePicker(&picker);

    // Cancelled: nothing sent, the spinner goes.
    editor->pickImage();
    // Waits for the picker to be asked first, since the spinner is also off before the picking has
    // begun.
    QTRY_COMPARE(picker.asked, 1);
    QTRY_VERIFY(!editor->picture()->isUploading());
    QVERIFY(wizard.fixture.requests("/images", "POST").isEmpty());

    // Refused by the image service: the old picture stays, with a notice.
    picker.picked = PickedFile {file, std::nullopt};
    // The fault covers the image path only, and the picked file stays set, so the same file is
    // offered again once the fault is lifted.
    wizard.fixture.backend().setFault(QStringLiteral("/images"), DevBackend::statusFault(500));
    editor->pickImage();
    QTRY_VERIFY(toastTitles(editor).contains(QStringLiteral("Picture")));
    QVERIFY(!editor->picture()->isUploading());
    // The user had no picture before, so keeping the old one means there is still no address.
    QVERIFY(!editor->picture()->address());

    // Stored: shown at once, written into the user only with the rest of the form.
    wizard.fixture.backend().clearFaults();
    editor->pickImage();
    QTRY_VERIFY(editor->picture()->address().has_value());
    QTRY_VERIFY(!editor->picture()->isUploading());
    const auto uploads = wizard.fixture.requests("/images", "POST");
    QVERIFY(!uploads.isEmpty());
    // The editor shows the new picture, but the user behind it is unchanged until Save.
    QVERIFY(!other->imagePath);
    // Copied now, because the editor that holds the address is destroyed by the save.
    const std::optional<QString> shown = editor->picture()->address();
    QPointer<UsersEditorOnboardingScreen> guard(editor);
    click(child(editor, "saveButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
    QCOMPARE(other->imagePath, shown);
    QCOMPARE(formOf(wizard.fixture.requests("/users", "PATCH").last().form, "guid"), QStringLiteral("u-other"));
}

void TestOnboardingWizard::goToTill_data()
{
    // The three ways the company update can end. Each leads on to the till; only the warning
    // differs.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("warned");
    QTest::newRow("accepted") << "200" << false;
    QTest::newRow("refused") << "500" << true;
    QTest::newRow("no answer") << "drop" << true;
}

void TestOnboardingWizard::goToTill()
{
    QFETCH(QString, answer);
    QFETCH(bool, warned);
    Wizard wizard;
    auto company = wizard.fixture.box(QStringLiteral("companyBox"))->valuesAs<Company>().front();
    // The flag is set back to 0 both in the store and on the backend, so the change to 1 can come
    // only from the button.
    company->onBoarded = 0;
    company->save();
    wizard.fixture.backend().addRecord(
        QStringLiteral("/companies"), {{"guid", kSettingsCompany}, {"name", "Cafe Co"}, {"live", 1}, {"OnBoarded", 0}});
    // The accepted case has its answer held back by 300 ms, which keeps the run going long enough
    // for the second press to fall into it.
    if (answer == QLatin1String("500"))
        wizard.fixture.backend().setFault(QStringLiteral("/companies"), DevBackend::statusFault(500));
    else if (answer == QLatin1String("drop"))
        wizard.fixture.backend().setFault(
            QStringLiteral("/companies"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    else
        wizard.fixture.backend().setFault(QStringLiteral("/companies"), DevBackend::delayFault(300));
    wizard.screens->onDotClicked(2);
    wizard.settle();
    auto* complete = wizard.page<OnboardingCompleteScreen>(2);
    QVERIFY(complete);
    // Pressed twice: the second press finds the button disabled.
    click(complete->goToTillButton());
    // Read straight after the press: the run has to be marked as started before control returns,
    // or a quick second press could start another.
    QVERIFY(complete->isRunning());
    QVERIFY(!complete->goToTillButton()->isEnabled());
    click(complete->goToTillButton());
    // Calls the method itself, past the disabled button, so the method needs its own guard against
    // a second run.
    complete->goToTill();
    // Compares the whole list and not just its last entry, so a second run would show up as a
    // second "/loading".
    QTRY_COMPARE_WITH_TIMEOUT(wizard.routes.pushed, QStringList {QStringLiteral("/loading")}, 10000);
    QTRY_VERIFY(!complete->isRunning());
    QVERIFY(complete->goToTillButton()->isEnabled());
    QVERIFY(wizard.routes.replaced.isEmpty());

    // One run of the steps. (A dropped connection may be retried once by the network layer itself.)
    const auto patches = wizard.fixture.requests("/companies", "PATCH");
    QVERIFY(patches.size() == 1 || answer == QLatin1String("drop"));
    QCOMPARE(formOf(patches[0].form, "OnBoarded"), QStringLiteral("1"));
    QCOMPARE(formOf(patches[0].form, "guid"), QString::fromLatin1(kSettingsCompany));
    // The local flag is set whether or not the server took the change, so the owner is not held in
    // the wizard by a bad connection.
    QCOMPARE(company->onBoarded, std::optional<qint64>(1));
    QCOMPARE(wizard.fixture.events().count(QStringLiteral("onboarding_completed")), 1);
    QCOMPARE(toastTitles(complete).contains(QStringLiteral("Not Saved to the Server")), warned);
}

void TestOnboardingWizard::goToTillWithoutASignedInCompanyChangesNothing()
{
    Wizard wizard;
    auto company = wizard.fixture.box(QStringLiteral("companyBox"))->valuesAs<Company>().front();
    company->onBoarded = 0;
    // With nobody signed in to a company there is no record to mark as onboarded, and the button
    // must have no effect.
    company->isSignedIn = false;
    company->save();
    wizard.screens->onDotClicked(2);
    wizard.settle();
    auto* complete = wizard.page<OnboardingCompleteScreen>(2);
    click(complete->goToTillButton());
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
    // request or route the time to appear.
    QTest::qWait(200);
    QVERIFY(wizard.routes.pushed.isEmpty());
    QVERIFY(wizard.fixture.requests("/companies", "PATCH").isEmpty());
    QCOMPARE(company->onBoarded, std::optional<qint64>(0));
    // The button must be usable again after a run that came to nothing.
    QVERIFY(complete->goToTillButton()->isEnabled());
}

namespace {

struct RealApp
{
    RealApp()
    {
        AnalyticsService::setLayer(analytics);
        // The demo accounts must be there before the application starts and first talks to the
        // backend.
        backend->seedDemo();
        app = std::make_unique<MyApp>(dir.filePath(QStringLiteral("TuvanePOS")), recordRegistry());
        app->resize(1280, 800);
        app->show();
    }
    ~RealApp()
    {
        // The application goes first, while the analytics layer, the backend and the store folder
        // it uses still exist.
        app.reset();
        AnalyticsService::setLayer(nullptr);
    }
    // True means only that the form was filled in and sent. The caller has to wait for the screen
    // that follows to learn whether the sign-in worked.
    bool signIn(const QString& email)
    {
        // The start-up must be over first, because the route stack read in the next step may not
        // exist while the application is still opening.
        if (!waitUntil([&] { return app->state() != MyApp::State::opening; }, 10000))
            return false;
        if (!waitUntil([&] { return app->rootStack()->currentRoute() == QLatin1String("/sign-in"); }, 5000))
            return false;
        auto* signInScreen = qobject_cast<SignInScreen*>(app->rootStack()->topScreen());
        if (!signInScreen)
            return false;
        QTest::keyClicks(signInScreen->emailField(), email);
        QTest::keyClicks(signInScreen->passwordField(), QStringLiteral("demo1234"));
        QTest::mouseClick(signInScreen->findChild<QWidget*>(QStringLiteral("signInButton")), Qt::LeftButton);
        return true;
    }
    QList<DevBackend::RecordedRequest> requests(const QString& path, const QByteArray& method)
    {
        QList<DevBackend::RecordedRequest> found;
        for (const auto& request : backend->requestsTo(path)) {
            // The backend looks requests up by path alone, so the method is filtered here.
            if (request.request.method == method)
                found.append(request);
        }
        return found;
    }

    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    BackendFixture backend;
    QTemporaryDir dir;
    // Held by pointer so that a test can destroy it and start another, on the same folder or on an
    // empty one.
    std::unique_ptr<MyApp> app;
};

} // namespace

void TestOnboardingWizard::freshShopOwnerGoesThroughTheWizard()
{
    RealApp real;
    QVERIFY(real.signIn(QStringLiteral("new@demo.test")));
    QTRY_COMPARE_WITH_TIMEOUT(real.app->rootStack()->currentRoute(), QStringLiteral("/onboarding"), 15000);
    auto* wizard = qobject_cast<OnboardingScreens*>(real.app->rootStack()->topScreen());
    QVERIFY(wizard);
    QTest::qWait(300);
    snapshot(real.app.get(), QStringLiteral("app-wizard-welcome"));

    click(child(wizard, "continueButton"));
    // Both halves are needed: a pager that has not started yet is not moving either, and the page
    // number shows that it has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!wizard->pager()->isMoving() && wizard->pager()->currentPage() == 1, settleMs);
    auto* users = qobject_cast<UsersSetupScreen*>(wizard->pager()->page(1));
    QVERIFY(users);
    // The owner is listed once the company's users are downloaded.
    QTRY_VERIFY_WITH_TIMEOUT(users->isDownloadDone(), 10000);
    QCOMPARE(users->table()->rowCount(), 1);

    click(users->addUserButton());
    UsersEditorOnboardingScreen* editor = nullptr;
    QTRY_VERIFY((editor = modalContent<UsersEditorOnboardingScreen>(real.app.get())));
    QTRY_VERIFY_WITH_TIMEOUT(editor->permissions()->isReady(), 5000);
    // The owner holds every permission but the manager's own two, and being free of the manager's
    // PIN may hand on both: a cashier put under it, a manager who authorises with theirs.
    QVERIFY(editor->permissions()->row(QStringLiteral("Allow Sale")));
    QVERIFY(editor->permissions()->row(QStringLiteral("Manager Actions")));
    QVERIFY(editor->permissions()->row(QStringLiteral("Require Manager PIN")));
    // A click ticks the row. Together with Allow Sale further down this makes the two grants
    // counted at the end.
    editor->permissions()->row(QStringLiteral("Require Manager PIN"))->click();
    QTest::keyClicks(editor->firstNameField(), QStringLiteral("Themba"));
    QTest::keyClicks(editor->lastNameField(), QStringLiteral("Till"));
    QTest::keyClicks(editor->emailField(), QStringLiteral("themba@fresh.test"));
    QTest::keyClicks(editor->passwordField(), QStringLiteral("fresh-start"));
    editor->permissions()->row(QStringLiteral("Allow Sale"))->click();
    QPointer<UsersEditorOnboardingScreen> guard(editor);
    click(child(editor, "saveButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
    // The owner and the new cashier.
    QTRY_COMPARE(users->table()->rowCount(), 2);

    click(child(users, "usersContinueButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!wizard->pager()->isMoving() && wizard->pager()->currentPage() == 2, settleMs);
    auto* complete = qobject_cast<OnboardingCompleteScreen*>(wizard->pager()->page(2));
    QVERIFY(complete);
    click(complete->goToTillButton());
    // The second press must change nothing, which the counts of company updates and loading runs
    // below confirm.
    click(complete->goToTillButton());
    QTRY_COMPARE_WITH_TIMEOUT(real.app->rootStack()->currentRoute(), QStringLiteral("/home"), 30000);

    const auto posts = real.requests("/users", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(formOf(posts[0].form, "email"), QStringLiteral("themba@fresh.test"));
    QCOMPARE(formOf(posts[0].form, "cguid"), QStringLiteral("demo-company-fresh"));
    QCOMPARE(formOf(posts[0].form, "password"), QStringLiteral("fresh-start"));
    // Ties the grants to this user, so grants posted for anyone else are left out of the count.
    const QString newGuid = formOf(posts[0].form, "guid");
    QStringList granted;
    for (const auto& grant : real.requests("/userpermissions", "POST")) {
        if (formOf(grant.form, "uguid") == newGuid)
            granted << formOf(grant.form, "pguid");
    }
    // "Allow Sale" and "Require Manager PIN", as ticked.
    QCOMPARE(granted.size(), 2);
    const auto patches = real.requests("/companies", "PATCH");
    QCOMPARE(patches.size(), 1);
    QCOMPARE(formOf(patches[0].form, "OnBoarded"), QStringLiteral("1"));
    QCOMPARE(formOf(patches[0].form, "guid"), QStringLiteral("demo-company-fresh"));
    // "/loading" ran once: one download of the users list with the loading's other steps.
    int loadingRuns = 0;
    // The tender types are fetched once in each loading run, so counting their reads counts the
    // runs. The comparison adds 1 for a read and 0 for anything else.
    for (const auto& request : real.backend->requestsTo(QStringLiteral("/tender_types")))
        loadingRuns += request.request.method == "GET";
    QCOMPARE(loadingRuns, 1);
    QVERIFY(real.analytics->events.contains(QStringLiteral("onboarding_completed")));
    // The stand-in keeps the company onboarded: the next sign-in goes straight on.
    bool onboarded = false;
    // Goes through what the backend holds now, not what was sent to it. If the company were
    // missing, the flag would stay false and the check would fail.
    for (const auto& record : real.backend->records(QStringLiteral("/companies"))) {
        if (record.at("guid").as_string() == "demo-company-fresh")
            onboarded = record.at("OnBoarded").to_number<int>() == 1;
    }
    QVERIFY(onboarded);

    // Started again on the same store, the till goes on without the wizard.
    real.app.reset();
    // The same folder as before. The old application is destroyed first, so two of them do not
    // have the store open at once.
    real.app = std::make_unique<MyApp>(real.dir.filePath(QStringLiteral("TuvanePOS")), recordRegistry());
    real.app->resize(1280, 800);
    real.app->show();
    QStringList routes;
    // The macro runs the lambda again at every poll. Each run notes a route that differs from the
    // last one noted, so the list holds the path to "/home" as far as the polls saw it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The stack can still be missing while the application opens, which here counts as no
            // route.
            const QString route = real.app->rootStack() ? real.app->rootStack()->currentRoute() : QString();
            if (!route.isEmpty() && (routes.isEmpty() || routes.last() != route))
                routes << route;
            return route == QLatin1String("/home");
        }(),
        30000);
    QVERIFY(!routes.contains(QStringLiteral("/onboarding")));

    // Another till, with an empty store, signs the owner in without the wizard: the backend has the flag.
    real.app.reset();
    // An empty folder knows nothing of the finished wizard, so the flag has to come down from the
    // backend.
    QTemporaryDir otherTill;
    real.app = std::make_unique<MyApp>(otherTill.filePath(QStringLiteral("TuvanePOS")), recordRegistry());
    real.app->resize(1280, 800);
    real.app->show();
    QVERIFY(real.signIn(QStringLiteral("new@demo.test")));
    routes.clear();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QString route = real.app->rootStack()->currentRoute();
            if (!route.isEmpty() && (routes.isEmpty() || routes.last() != route))
                routes << route;
            return route == QLatin1String("/home");
        }(),
        30000);
    QVERIFY2(!routes.contains(QStringLiteral("/onboarding")), qPrintable(routes.join(',')));
}

void TestOnboardingWizard::onboardedCompanySkipsTheWizardWhenAnotherIsNot()
{
    RealApp real;
    // The store is reached into directly below, so it must have finished opening.
    QVERIFY(waitUntil([&] { return real.app->state() != MyApp::State::opening; }, 10000));
    // This till already holds the demo company and, after it, a company that is still to be set up.
    Store& store = *real.app->store();
    store.box(QStringLiteral("companyBox"))
        ->add(std::make_shared<Company>(
            CompanyFields {.guid = "demo-company-0001", .name = "Demo Trading", .live = 1, .onBoarded = 1}));
    store.box(QStringLiteral("companyBox"))
        ->add(std::make_shared<Company>(
            CompanyFields {.guid = "demo-company-fresh", .name = "Fresh Shop", .live = 1, .onBoarded = 0}));
    // The companies are added before the sign-in, so the choice that follows is made with both
    // already on this till.
    QVERIFY(real.signIn(QStringLiteral("owner@demo.test")));

    CompanySelectionScreen* companies = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((companies = modalContent<CompanySelectionScreen>(real.app.get())), 10000);
    QTest::qWait(400);
    // Matches the full text of a row. A missing name gives null, which click() then reports as a
    // failure.
    const auto rowNamed = [](QWidget* picker, const QString& name) -> SelectionRow* {
        for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
            if (row->text() == name)
                return row;
        }
        return nullptr;
    };
    click(rowNamed(companies, QStringLiteral("Demo Trading")));
    // The named widget is a wrapper around the real button, so the click has to go to its inner
    // button.
    auto* next = dynamic_cast<AuthUi::BusyLargeButton*>(companies->findChild<QWidget*>("continueButton"));
    QVERIFY(next);
    click(next->button());
    SiteSelectionScreen* sites = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sites = modalContent<SiteSelectionScreen>(real.app.get())), 10000);
    QTest::qWait(400);
    click(rowNamed(sites, QStringLiteral("Demo Store")));
    // Continue depends on a chosen site, so the choice has to be registered before it is pressed.
    QTRY_VERIFY(rowNamed(sites, QStringLiteral("Demo Store"))->isChosen());
    auto* siteNext = dynamic_cast<AuthUi::BusyLargeButton*>(sites->findChild<QWidget*>("continueButton"));
    click(siteNext->button());
    // The chosen company has its flag at 1. The other one, at 0 in the same store, must not lead
    // to the wizard.
    QTRY_COMPARE_WITH_TIMEOUT(real.app->rootStack()->currentRoute(), QStringLiteral("/home"), 30000);
}

// Generates main() with a QApplication. It needs only the class declaration, so a test body may
// still follow it.
QTEST_MAIN(TestOnboardingWizard)

// The pane's picture is fitted once per size: after a resize it is drawn as a pane made at that
// size draws it, never stretched from the size before, and back at the first size as it was.
void TestOnboardingWizard::pictureFillsItsPaneAtEverySize()
{
    const QString resource = QStringLiteral(":/assets/LifestyleImage.png");
    // Makes a missing resource fail here, with a clear cause, and not as an odd difference between
    // pictures later.
    QVERIFY(!QPixmap(resource).isNull());
    const Qt::Edges rounded = Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge;
    // Brings each grab into one pixel format with alpha, so that images can be compared pixel by
    // pixel and transparency can be read.
    const auto drawn = [](QWidget& pane) { return pane.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    OnboardingPicture pane(resource, rounded);
    pane.resize(420, 300);
    const QImage first = drawn(pane);
    // Filled to its edges; the rounded corners are cut, the square ones kept.
    QVERIFY(first.pixelColor(first.width() / 2, 1).alpha() == 255);
    // The right edge is not among the rounded ones, so the top right corner, pixel 419,0 at this
    // size, must stay fully opaque.
    QVERIFY(first.pixelColor(first.width() - 1, 0).alpha() == 255);
    // The top left corner is cut and the top right one is not, so the two pixels must differ.
    QVERIFY(first.pixelColor(0, 0) != first.pixelColor(first.width() - 1, 0));
    // One size is tall and narrow, the other wide and low, so a picture stretched from 420 by 300
    // would be distorted in opposite directions.
    for (const QSize& size : {QSize(260, 520), QSize(900, 200)}) {
        pane.resize(size);
        // This pane was never drawn at another size, so it serves as the reference for the resized
        // one.
        OnboardingPicture fresh(resource, rounded);
        fresh.resize(size);
        QCOMPARE(drawn(pane), drawn(fresh));
        // A grab is measured in device pixels, so this equality holds for a screen scale of 1.
        QCOMPARE(drawn(pane).size(), size);
    }
    pane.resize(420, 300);
    // Back at the first size the result must be identical, so nothing of the sizes in between may
    // remain in what the pane keeps.
    QCOMPARE(drawn(pane), first);
}

#include "test_onboarding_wizard.moc"
