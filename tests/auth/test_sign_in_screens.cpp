/*
 * Drives the sign-in, sign-up, password-reset, picker and one-time-code pages as live widgets, and
 * checks what they show, store, send and route to. Most tests build an Env, fill its store or
 * backend, open a page in its window and act on it. Results are read back from the recorded
 * routes, the toast titles, the modals open over the window, the store's boxes and the requests
 * the backend received. Effects that arrive through the event loop are polled with the QTRY
 * macros, while a plain QVERIFY straight after a call asserts that the effect was already there
 * when the call returned.
 */
#include "app/root_routes.h"
#include "auth_fixture.h"
#include "blocs/tax_type_bloc.h"
#include "components/slide_up_modal.h"
#include "components/v_button_base.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_service.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/auth/stored_data_wipe.h"
#include "platform/url_launcher.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/company_selection_screen.h"
#include "screens/auth/mfa_screen.h"
#include "screens/auth/mfa_setup_screen.h"
#include "screens/auth/password_reset_screen.h"
#include "screens/auth/qr_code_view.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/sign_up_screen.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "screens/onboarding/onboarding_style.h"
#include "support/backend_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <qcoro/qcorotimer.h>

namespace {

// Records navigation instead of performing it. The prefix keeps the kind of call, so
// pushReplacementNamed("/loading") is stored as "replace:/loading" and one comparison checks both
// the route and how it was reached.
class FakeRoutes : public RootRoutes
{
public:
    void pushNamed(const QString& route) override { pushed << "push:" + route; }
    void pushReplacementNamed(const QString& route) override { pushed << "replace:" + route; }
    void pushNamedAndRemoveAll(const QString& route) override { pushed << "removeAll:" + route; }
    // Going back leaves no trace in the list, so a test cannot assert on it through pushed.
    void pop() override { }
    QString currentRoute() const override { return {}; }
    // In call order and never cleared, so comparing the whole list also proves that no extra
    // navigation took place.
    QStringList pushed;
};

// Reads the titles through the child label named "title", in the order the service returns the
// cards. A card without such a label is skipped.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (auto* card : VToastService::instance().cards(window)) {
        if (auto* title = card->findChild<QLabel*>(QStringLiteral("title")))
            titles << title->text();
    }
    return titles;
}

// Gives the first open modal content of type T, or null when there is none, so it can be polled
// inside QTRY_VERIFY while a flow is still on its way.
template<class T> T* openModal(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Does nothing unless the environment variable names a folder. That folder has to exist already,
// because saving an image does not create it, and a failed save does not fail the test.
void snapshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (!dir.isEmpty())
        widget->grab().save(dir + "/" + name + ".png");
}

// What a page says: its labels, its buttons' labels and its fields' hints, as far as they are shown.
QStringList shownTexts(QWidget* page)
{
    QStringList texts;
    // isVisibleTo(page) asks whether the widget would show if the page did, so the result does not
    // depend on the window being on screen.
    for (auto* button : page->findChildren<VButtonBase*>()) {
        if (button->isVisibleTo(page) && !button->labelText().isEmpty())
            texts << button->labelText();
    }
    for (auto* label : page->findChildren<QLabel*>()) {
        bool inButton = false;
        // Walks up from the label to the page to see whether a button contains it. Without this, a
        // button built around a QLabel would have its text counted twice, once here and once
        // through labelText().
        for (QObject* up = label->parent(); up && up != page; up = up->parent())
            inButton = inButton || qobject_cast<VButtonBase*>(up);
        if (!inButton && label->isVisibleTo(page) && !label->text().isEmpty())
            texts << label->text();
    }
    for (auto* field : page->findChildren<QLineEdit*>()) {
        if (field->isVisibleTo(page) && !field->placeholderText().isEmpty())
            texts << field->placeholderText();
    }
    // Sorted because findChildren follows the widget tree, not a reading order. Duplicates stay
    // in, so the number of times a text occurs is compared too.
    texts.sort();
    return texts;
}

// Refuses each address and remembers it. The returned optional carries the error text, so a value
// in it means failure.
class FailingUrlLauncher : public UrlLauncher
{
public:
    std::optional<QString> launch(const QUrl& url) override
    {
        asked << url.toString();
        return QStringLiteral("No program to open it");
    }
    QStringList asked;
};

// The services of the till with an upload pass that takes its time, so that a wipe can be watched.
class SlowUploadServices : public FakeServices
{
public:
    // Suspends for 300 ms while the event loop keeps running, which leaves a test time to look at
    // the pages in mid-wipe. The timer lives in the coroutine's frame and so survives the
    // suspension.
    QCoro::Task<void> uploadPass() override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300);
        co_await timer;
    }
};

} // namespace

class TestSignInScreens : public QObject
{
    Q_OBJECT

private:
    // Member order matters: members are destroyed in reverse, so the window goes first and takes
    // its child screens with it while the routes, backend and store still exist. The destructor
    // body runs before that and unsets the current routes, so the global pointer does not outlive
    // the object it points to.
    struct Env
    {
        TillStore till;
        BackendFixture backend;
        FakeRoutes routes;
        QWidget window;
        Env()
        {
            RootRoutes::setCurrent(&routes);
            window.resize(1100, 760);
        }
        ~Env() { RootRoutes::setCurrent(nullptr); }
        // The window owns the screen, and the screen takes its geometry from the window once,
        // here. A test that wants another size has to resize env.window before calling this.
        SignInScreen* showSignIn()
        {
            auto* screen = new SignInScreen(&window);
            screen->setGeometry(window.rect());
            window.show();
            return screen;
        }
    };

private slots:
    // The picture half of the card is the brand's lifestyle picture, cropped to fill its pane.
    void thePictureIsTheLifestyleAsset()
    {
        Env env;
        SignInScreen* screen = env.showSignIn();
        auto* pane = screen->findChild<OnboardingPicture*>(QStringLiteral("lifestyleImage"));
        QVERIFY(pane);
        QTRY_VERIFY(pane->isVisible() && pane->width() > 100 && pane->height() > 100);
        // Decoded behind the screen, which shows without waiting for it.
        QTRY_VERIFY(pane->isDecoded());
        const QImage asset(QStringLiteral(":/assets/LifestyleImage.png"));
        QVERIFY(!asset.isNull());
        // A grab on a high-density display has more pixels than the pane's logical size. Scaling
        // it back puts both images in the same coordinates.
        const QImage shown = pane->grab().toImage().scaled(pane->size());
        // The middle of the pane is the middle of the picture, scaled to cover it.
        const QSize covered = asset.size().scaled(pane->size(), Qt::KeepAspectRatioByExpanding);
        // Expanding keeps the proportions and lets one side overflow. A 400x200 picture on a
        // 300x300 pane becomes 600x300, and the crop then starts (600 - 300) / 2 = 150 pixels in
        // from the left.
        const QImage expected = asset.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int near = 0;
        int samples = 0;
        // Five steps each way, 20 pixels apart, give 25 samples around the centre.
        for (int dx = -40; dx <= 40; dx += 20) {
            for (int dy = -40; dy <= 40; dy += 20) {
                const QPoint at(pane->width() / 2 + dx, pane->height() / 2 + dy);
                const QColor a = shown.pixelColor(at);
                const QColor b = expected.pixelColor(
                    at + QPoint((covered.width() - pane->width()) / 2, (covered.height() - pane->height()) / 2));
                ++samples;
                // The sum of the three channel differences is compared with 40 first, and the
                // resulting 1 or 0 is what gets added.
                near += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40 ? 1 : 0;
            }
        }
        // Two samples may miss, so 23 of the 25 have to match.
        QVERIFY2(near >= samples - 2, qPrintable(QStringLiteral("%1 of %2 samples match").arg(near).arg(samples)));
    }

    // The company is added after the screen is up, and the PIN field is checked with no wait in
    // between, so the screen has to react to the box within the call itself.
    void pinFieldFollowsTheCompanyBox()
    {
        Env env;
        SignInScreen* screen = env.showSignIn();
        QVERIFY(!screen->isPinShown());
        env.till.addCompany("c1");
        QVERIFY(screen->isPinShown());
    }

    // With a check sum stored, a signed-in site leads to loading and one that is not signed in
    // leads to the switch page. Without the check sum the screen stays, even though the site is
    // signed in.
    void startupCheckForwardsASignedInTill_data()
    {
        QTest::addColumn<bool>("siteSignedIn");
        QTest::addColumn<bool>("withCheckSum");
        QTest::addColumn<QStringList>("routes");
        QTest::newRow("loading") << true << true << QStringList {"replace:/loading"};
        QTest::newRow("switch") << false << true << QStringList {"replace:/switch"};
        QTest::newRow("stays") << true << false << QStringList {};
    }
    void startupCheckForwardsASignedInTill()
    {
        QFETCH(bool, siteSignedIn);
        QFETCH(bool, withCheckSum);
        QFETCH(QStringList, routes);
        Env env;
        // The store is filled before the screen opens, because the check reads it once the screen
        // shows.
        env.till.addCompany("c1");
        env.till.addUser("u1", true);
        env.till.addSite("s1", siteSignedIn);
        if (withCheckSum)
            env.till.addCheckSum();
        env.showSignIn();
        // The check runs behind the screen once it shows.
        if (!routes.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(env.routes.pushed, routes, 10000);
        // For the row that stays, this is the wait in which a wrong route could still turn up. For
        // the others it catches a second route after the first.
        QTest::qWait(20);
        QCOMPARE(env.routes.pushed, routes);
    }

    void enterInThePinFieldDoesNotSignIn()
    {
        Env env;
        env.till.addCompany("c1");
        SignInScreen* screen = env.showSignIn();
        screen->pinField()->setFocus();
        QTest::keyClicks(screen->pinField(), "1234");
        QTest::keyClick(screen->pinField(), Qt::Key_Return);
        // Gives a request wrongly started by Enter time to reach the backend before the list is
        // checked for being empty.
        QTest::qWait(50);
        QVERIFY(env.backend->requests().isEmpty());
        QTest::keyClicks(screen->passwordField(), "pw");
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        // The same key in the password field does send a request, which shows that the empty list
        // above was not due to a dead connection.
        QTRY_COMPARE(env.backend->requestsTo("/authenticate").size(), 1);
    }

    void demoOwnerReachesTheSitePickerAndFinishes()
    {
        Env env;
        env.backend->seedDemo();
        SignInScreen* screen = env.showSignIn();
        snapshot(&env.window, "sign_in_wide");
        screen->emailField()->setText("owner@demo.test");
        screen->passwordField()->setText("demo1234");
        screen->signIn();
        SiteSelectionScreen* picker = nullptr;
        QTRY_VERIFY((picker = openModal<SiteSelectionScreen>(&env.window)));
        QTest::qWait(400);
        snapshot(&env.window, "site_picker");
        // Continue with nothing chosen has to warn and leave the picker open, since the rows are
        // used again right after.
        picker->pressContinue();
        QCOMPARE(toastTitles(&env.window), QStringList {"No Location Selected"});
        QList<SelectionRow*> rows = picker->findChildren<SelectionRow*>();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->text(), QString("Demo Harbour Kiosk"));
        QTest::mouseClick(rows[1], Qt::LeftButton);
        // Looked up again after the click, so the check does not rest on row pointers that a
        // rebuilt list would have left dangling.
        rows = picker->findChildren<SelectionRow*>();
        QVERIFY(rows[1]->isChosen());
        picker->pressContinue();
        QTRY_COMPARE(env.routes.pushed, QStringList {"push:/loading"});
        // Read through a fresh SignInServices rather than the picker, so the choice must have
        // reached the store. Index 0 is a position in the box, not a row of the picker.
        QVERIFY(SignInServices().box("siteBox").valuesAs<Site>()[0]->isSignedIn.value_or(false));
    }

    void companyPickerMarksTheChoiceAndOpensTheSitePicker()
    {
        Env env;
        env.till.addCompany("b")->isSignedIn = true;
        // Three companies are stored but two rows are expected: this one has live set to 0 and is
        // left out.
        auto second = env.till.addCompany("a");
        second->live = 0;
        second->save();
        // Has no name, so its row falls back to "Unknown Company".
        auto named = std::make_shared<Company>(CompanyFields {.guid = "n", .live = 1});
        env.till.box("companyBox").add(named);
        env.window.show();
        auto* picker = new CompanySelectionScreen;
        SlideUpModal::open(&env.window, picker);
        QList<SelectionRow*> rows = picker->findChildren<SelectionRow*>();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->text(), QString("Unknown Company"));
        // The choice takes effect at once, before Continue: the chosen company becomes signed in
        // and the mark is taken off "b", which had it before.
        picker->choose(0);
        QVERIFY(named->isSignedIn.value_or(false));
        for (const auto& company : env.till.box("companyBox").valuesAs<Company>()) {
            if (company != named)
                QVERIFY(!company->isSignedIn.value_or(false));
        }
        snapshot(&env.window, "company_picker");
        picker->pressContinue();
        // The site picker opening and the company picker closing are polled separately, so their
        // order does not matter.
        QTRY_VERIFY(openModal<SiteSelectionScreen>(&env.window));
        QTRY_VERIFY(!openModal<CompanySelectionScreen>(&env.window));
    }

    void enrolmentQrCodeDecodesToTheProvisioningAddress()
    {
        // An outside reader decodes the picture, so the code is not checked against the program's
        // own encoder. Without the tool the whole test is skipped, including the focus and
        // clipboard checks further down.
        const QString zbar = QStandardPaths::findExecutable("zbarimg");
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed");
        const QString url = "otpauth://totp/Tuvane:owner%40demo.test?secret=JBFHX9CSUMMI2IFV&issuer=Tuvane";
        QWidget window;
        window.resize(1000, 760);
        window.show();
        auto* screen = new MFASetupScreen("8d2c-guid", url);
        SlideUpModal::open(&window, screen);
        QVERIFY(screen->qrCode()->isEncoded());
        QTemporaryDir dir;
        const QString png = dir.filePath("qr.png");
        QImage image = screen->qrCode()->grab().toImage().scaled(400, 400);
        QVERIFY(image.save(png));
        QProcess process;
        // With --raw the tool prints the bare content without the symbol type in front. The trim
        // below removes the line break it adds.
        process.start(zbar, {"--raw", "-q", png});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), url);
        QTest::qWait(400);
        snapshot(&window, "mfa_setup_wide");
        // The listener, not the field, holds the focus: typing at once puts nothing in.
        QTRY_VERIFY(screen->keyListener()->hasFocus());
        QTest::keyClicks(screen->keyListener(), "123");
        QVERIFY(screen->codeField()->text().isEmpty());
        screen->copyCode();
        // The clipboard gets the first constructor argument, not the address held in the QR code.
        QCOMPARE(QApplication::clipboard()->text(), QString("8d2c-guid"));
        window.resize(600, 900);
        QTest::qWait(50);
        snapshot(&window, "mfa_setup_narrow");
    }

    void sixthCodeCharacterMovesTheFocusToContinue()
    {
        Env env;
        env.window.show();
        auto* screen = new MFAScreen("g-1");
        SlideUpModal::open(&env.window, screen);
        // hasFocus() is true only in the active window, so the focus checks need this first.
        env.window.activateWindow();
        QTRY_VERIFY(screen->codeField()->hasFocus());
        QTest::keyClicks(screen->codeField(), "12345");
        QVERIFY(screen->codeField()->hasFocus());
        QTest::keyClicks(screen->codeField(), "6");
        QVERIFY(!screen->codeField()->hasFocus());
        // Going back to a full field and typing a seventh character must not throw the focus out
        // again. The move belongs to reaching six, not to any length from six up, and the field
        // still accepts the extra character.
        screen->codeField()->setFocus();
        QTest::keyClicks(screen->codeField(), "7");
        QVERIFY(screen->codeField()->hasFocus());
        QCOMPARE(screen->codeField()->text(), QString("1234567"));
    }

    void signUpFormChecksAndAccountExistsModal()
    {
        Env env;
        env.backend->seedDemo();
        env.window.show();
        auto* signUp = new SignUpScreen;
        pushPage(&env.window, signUp);
        QTest::keyClicks(signUp->password(), "abc");
        QTest::keyClicks(signUp->confirmation(), "abd");
        QCOMPARE(signUp->mismatchLabel()->text(), QString("Passwords do not match"));
        // An empty confirmation is not reported as a mismatch, even though the password field
        // still holds "abc".
        signUp->confirmation()->clear();
        QVERIFY(signUp->mismatchLabel()->text().isEmpty());
        QTest::keyClicks(signUp->confirmation(), "abd");

        signUp->firstName()->setText("Olivia");
        signUp->lastName()->setText("Owner");
        signUp->email()->setText("owner@demo.test");
        signUp->createAccount();
        // The missing business name is reported first, although the passwords differ as well.
        // value(0) yields an empty string when there is no toast, so the comparison fails instead
        // of crashing.
        QCOMPARE(toastTitles(&env.window).value(0), QString("Validation Error"));
        signUp->businessName()->setText("Demo");
        signUp->createAccount();
        // Uses contains because the earlier toast may still be on screen.
        QVERIFY(toastTitles(&env.window).contains("Password Mismatch"));
        // Both refusals happen in the form itself, before anything is sent.
        QVERIFY(env.backend->requestsTo("/signup").isEmpty());

        QVERIFY(!signUp->passwordsShown());
        signUp->togglePasswordsShown();
        QCOMPARE(signUp->password()->echoMode(), QLineEdit::Normal);
        QCOMPARE(signUp->confirmation()->echoMode(), QLineEdit::Normal);

        signUp->confirmation()->setText("abc");
        signUp->createAccount();
        // Busy has to be set by the time createAccount() returns, without a turn of the event
        // loop.
        QVERIFY(signUp->isBusy());
        snapshot(&env.window, "sign_up_busy");
        ConfimationScreen* confirmation = nullptr;
        QTRY_VERIFY((confirmation = openModal<ConfimationScreen>(&env.window)));
        QCOMPARE(confirmation->title(), QString("Account Already Exists"));
        QVERIFY(!signUp->isBusy());
        // The phone number was left blank, yet it is still sent, as the fourth form field with an
        // empty value.
        QCOMPARE(env.backend.last("/signup").form.value(3), (QPair<QString, QString>("cellnumber", "")));
        confirmation->pressContinue();
        // In place of the sign-in screen beneath, with the page and its modal gone.
        QCOMPARE(env.routes.pushed, QStringList {"replace:/sign-in"});
        QTRY_VERIFY(SlideUpModal::openOver(&env.window).isEmpty());
    }

    void passwordResetTellsTheOutcome()
    {
        Env env;
        env.backend->seedDemo();
        env.window.show();
        auto* reset = new PasswordResetScreen;
        SlideUpModal::open(&env.window, reset);
        reset->emailField()->setText("nobody@demo.test");
        reset->sendResetEmail();
        QVERIFY(reset->isBusy());
        QTRY_VERIFY(!reset->isBusy());
        QCOMPARE(toastTitles(&env.window), QStringList {"An error occurred"});
        QVERIFY(openModal<PasswordResetScreen>(&env.window));
        // Success closes the modal and deletes its content. The guard turns null at that moment,
        // and reset must not be touched afterwards.
        QPointer<PasswordResetScreen> guard(reset);
        reset->emailField()->setText("owner@demo.test");
        reset->sendResetEmail();
        QTRY_VERIFY(guard.isNull());
        QVERIFY(toastTitles(&env.window).contains("Password Reset Email Sent Successfully"));
    }

    void deleteConfirmationBeforeSignUp()
    {
        Env env;
        env.till.addCompany("c1");
        env.till.addCheckSum();
        SignInScreen* screen = env.showSignIn();
        // With a company in the store, asking for a new account brings up a confirmation first.
        // Sign-up may not appear until it is accepted, neither inside the screen nor as a modal.
        screen->createAccount();
        QVERIFY(!screen->findChild<SignUpScreen*>() && !openModal<SignUpScreen>(&env.window));
        QWidget* dialog = env.window.findChild<QWidget*>("confirmationDialog");
        QVERIFY(dialog);
        QTest::qWait(50);
        snapshot(&env.window, "delete_confirmation");
        QTest::mouseClick(dialog->findChild<QWidget*>("continueButton"), Qt::LeftButton);
        QTRY_VERIFY(openModal<SignUpScreen>(&env.window));
        // Polled on its own, because the sign-up page can open while the wipe is still running.
        QTRY_VERIFY(env.till.box("companyBox").isEmpty());
        snapshot(&env.window, "sign_up_wide");
    }

    void pagesShowTheLogoAndOnlyTheirOwnTexts_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QStringList>("texts");
        const QString notice = QStringLiteral("\u00A9 Tuvane (Pty) Ltd. All rights reserved.");
        QStringList signIn {"Sign in", "Email Address", "Enter email...", "Password", "Enter password...", "OR", "PIN",
            "Enter PIN...", "Sign in", "Forgot password?", "Create a Tuvane Account", "Visit our Support Centre",
            notice};
        // A text shown twice is listed twice, as with the hint shared by the two password fields,
        // because shownTexts() keeps duplicates.
        QStringList signUp {"Create a Tuvane Account", "First Name *", "Enter first name...", "Last Name *",
            "Enter last name...", "Business Name", "Enter company name...", "Phone Number", "Enter phone number...",
            "Email Address", "Enter email...", "Password *", "Enter password...", "Confirm Password *",
            "Enter password...", "Create Account", "Already have an account?", "Visit our Support Centre", notice};
        // Sorted the same way as the result of shownTexts(), so the lists above can follow the
        // layout of the page.
        signIn.sort();
        signUp.sort();
        QTest::newRow("sign-in") << false << signIn;
        QTest::newRow("sign-up") << true << signUp;
    }
    void pagesShowTheLogoAndOnlyTheirOwnTexts()
    {
        QFETCH(bool, signUp);
        QFETCH(QStringList, texts);
        Env env;
        // The sign-in page shows its PIN field once a company is stored, and the expected texts
        // include that field.
        env.till.addCompany("c1");
        QWidget* page = nullptr;
        if (signUp) {
            env.window.show();
            page = new SignUpScreen;
            pushPage(&env.window, page);
        } else {
            page = env.showSignIn();
        }
        QTest::qWait(30);
        snapshot(&env.window, signUp ? "sign_up_page" : "sign_in_page");
        auto* logo = page->findChild<QLabel*>(QStringLiteral("logo"));
        QVERIFY(logo);
        QVERIFY(!logo->pixmap().isNull());
        QCOMPARE(logo->height(), 30);
        // The bundled logo, not a drawn word mark.
        const QImage expected = QImage(QStringLiteral(":/assets/TuvaneLogo.png"));
        QVERIFY(!expected.isNull());
        // Dividing by the device pixel ratio gives the logical size: a pixmap 60 pixels high at
        // ratio 2 counts as 30.
        QCOMPARE(logo->pixmap().toImage().size() / logo->pixmap().devicePixelRatio(),
            expected.scaledToHeight(30, Qt::SmoothTransformation).size());
        QCOMPARE(shownTexts(page), texts);
    }

    void emailFieldHasTheFocusWhenTheScreenOpens()
    {
        Env env;
        SignInScreen* screen = env.showSignIn();
        env.window.activateWindow();
        QTRY_VERIFY(screen->emailField()->hasFocus());
    }

    void signInRunsOnceWhilePressedAgain()
    {
        Env env;
        env.backend->seedDemo();
        // Holds the first answer back, so the repeated attempts below fall while the sign-in is
        // still running.
        env.backend->setFault("/authenticate", DevBackend::delayFault(200));
        SignInScreen* screen = env.showSignIn();
        screen->emailField()->setText("owner@demo.test");
        screen->passwordField()->setText("demo1234");
        screen->passwordField()->setFocus();
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QVERIFY(screen->findChild<VSpinner*>("busySpinner")->isVisibleTo(screen));
        // Enter again, the button, and Enter once the answer is in but the flow still runs.
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        screen->signIn();
        QTRY_VERIFY(openModal<SiteSelectionScreen>(&env.window));
        // Three attempts were made, two with Enter and one through signIn(), and a single request
        // went out.
        QCOMPARE(env.backend->requestsTo("/authenticate").size(), 1);
        QVERIFY(!SignInActivity::instance().isBusy());
        QVERIFY(!screen->findChild<VSpinner*>("busySpinner")->isVisibleTo(screen));
    }

    void wipeShowsBusyAndRunsOnce()
    {
        Env env;
        // The factory is global, so it is set before the screen opens and reset at the end.
        // Otherwise later tests would get the slow upload too.
        SignInServices::setFactory([] { return std::make_shared<SlowUploadServices>(); });
        env.till.addCompany("c1");
        env.till.addCheckSum();
        // Emptied so that the count at the end proves the wipe put the predefined types back.
        env.till.box("taxTypeBox").clear();
        SignInScreen* screen = env.showSignIn();
        screen->createAccount();
        QWidget* dialog = env.window.findChild<QWidget*>("confirmationDialog");
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QWidget*>("continueButton"), Qt::LeftButton);
        SignUpScreen* signUp = nullptr;
        QTRY_VERIFY((signUp = openModal<SignUpScreen>(&env.window)));
        // While the wipe runs both pages show it, and nothing starts a second one or a sign-in.
        QVERIFY(SignInActivity::instance().isRunning(SignInActivity::Kind::wipe));
        QVERIFY(screen->findChild<VSpinner*>("busySpinner")->isVisibleTo(screen));
        QVERIFY(!signUp->findChild<QWidget*>("createAccount")->isVisibleTo(signUp));
        snapshot(&env.window, "sign_up_while_wiping");
        screen->createAccount();
        screen->signIn();
        // The pages ignore a repeated request, but a direct call to the wipe reports the conflict
        // by throwing.
        QVERIFY_THROWS_EXCEPTION(WipeError, await(clearStoredData(env.till.store(), {})));
        QTRY_VERIFY(!SignInActivity::instance().isBusy());
        QVERIFY(env.till.box("companyBox").isEmpty());
        QVERIFY(env.backend->requests().isEmpty());
        // One folder under recovery means that one wipe ran, despite the further attempts.
        QCOMPARE(QDir(env.till.folder() + "/recovery").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QVERIFY(signUp->findChild<QWidget*>("createAccount")->isVisibleTo(signUp));
        // The built-in tax types are back for the next company.
        QCOMPARE(env.till.box("taxTypeBox").length(), int(TaxTypeBloc::predefinedTaxTypes().size()));
        SignInServices::setFactory({});
    }

    void browserThatDoesNotOpenIsAWarning()
    {
        FailingUrlLauncher launcher;
        setUrlLauncher(&launcher);
        const QString address = AuthUi::supportAddress();
        // Has to be registered before the call. QTest also fails the test if the announced message
        // never comes, so this line is itself the check for the warning.
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Could not launch " + address));
        AuthUi::launchUrl(address);
        // The launcher is a local object, so the global pointer is cleared before it goes out of
        // scope.
        setUrlLauncher(nullptr);
        QCOMPARE(launcher.asked, QStringList {address});
    }

    void narrowSignInScreen()
    {
        Env env;
        env.till.addCompany("c1");
        // Resized before the screen is made, because showSignIn() copies the window's size once.
        env.window.resize(420, 1300);
        SignInScreen* screen = env.showSignIn();
        QTRY_VERIFY_WITH_TIMEOUT(screen->isPinShown(), 10000);
        snapshot(&env.window, "sign_in_narrow");
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSignInScreens)
#include "test_sign_in_screens.moc"
