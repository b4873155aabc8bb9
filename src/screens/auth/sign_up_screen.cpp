/*
 * Builds the sign-up page, checks and posts its form, and defines the confirmation card that
 * follows. createAccount validates, signIn gathers the fields and starts the detached sendSignUp,
 * and that coroutine returns to the page with a success card, an account-exists card or an error
 * toast. Both cards, like the button for people who have an account, end in showSignIn, which
 * replaces everything with a sign-in screen. The page's buttons give way to a spinner during a
 * request or a wipe, two conditions that refreshBusy joins.
 */
#include "screens/auth/sign_up_screen.h"

#include "app/flow_page.h"
#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_error.h"
#include "flows/auth/account_requests.h"
#include "flows/auth/auth_messages.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/auth/sign_in_flow.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/signin.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// No parents are passed: the layout gives label and field to the box, and the layout that later
// takes the box gives it a parent too.
QWidget* labelled(QWidget* label, QWidget* field)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

VTextField* textField(const QString& hint, VKeyboardType keyboard, const QString& autofill, const char* name)
{
    VTextFieldOptions options;
    options.hintText = hint;
    options.keyboardType = keyboard;
    options.autofillHints = {autofill};
    auto* field = new VTextField(options);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

QToolButton* eyeButton(std::function<void()> onPressed)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(18, 18));
    // The same icon togglePasswordsShown sets while the passwords are hidden.
    button->setIcon(VIcons::icon(VIcon::eyeOff, VKit::grey(), 18));
    QObject::connect(button, &QToolButton::clicked, button, [onPressed] { onPressed(); });
    return button;
}

// Runs on after signIn has returned, so it owns copies of its arguments. The client lives through
// the shared pointer, while screen can turn null during the request.
QCoro::Task<void> sendSignUp(QPointer<SignUpScreen> screen, std::shared_ptr<PerformanceHttpClient> client,
    SignUpForm form, std::function<void(bool)> setBusy)
{
    // Left empty by an exception, which is told to the user as a missing connection and not as a
    // server answer.
    std::optional<HttpResponse> response;
    try {
        response = co_await postSignUp(*client, form);
    } catch (const std::exception& error) {
        authWarning(QStringLiteral("Sign-up request failed: ") + QString::fromUtf8(error.what()));
    }
    // With the page gone there is nowhere to show an outcome, so the answer is dropped.
    if (!screen)
        co_return;
    setBusy(false);
    if (!response) {
        VToastError::showToast(screen, AuthTexts::noConnection, AuthTexts::errorTitle);
        co_return;
    }
    QString message;
    // message is read in the failed case alone; the two cards bring their own texts.
    switch (signUpOutcome(response->statusCode, response->body, &message)) {
    case SignUpOutcome::accountCreated:
        screen->showAccountSuccessModal();
        break;
    case SignUpOutcome::accountExists:
        screen->showAccountAlreadyExistsModal();
        break;
    case SignUpOutcome::failed:
        VToastError::showToast(screen, message, AuthTexts::errorTitle);
        break;
    }
}

// A fresh sign-in screen in place of the one beneath the sign-up page. The sign-up page and its
// confirmation are overlays of the window: they go first, or they would hide the new screen.
void showSignIn(QWidget* over)
{
    // Window and routes are fetched before the loop because over may itself sit in one of the
    // overlays about to close; it is not used after that.
    QWidget* window = over->window();
    RootRoutes* routes = RootRoutes::current();
    for (SlideUpModal* modal : SlideUpModal::openOver(window))
        modal->close();
    // Without root routes the sign-in screen is laid over the window as a page of its own.
    if (routes)
        routes->pushReplacementNamed(QStringLiteral("/sign-in"));
    else
        pushPage(window, new SignInScreen);
}

} // namespace

// A page is a SlideUpModal too, opened with dismissal and motion turned off. That is why
// showSignIn finds pages among the window's open modals and closes them along with the cards.
void pushPage(QWidget* over, QWidget* page)
{
    // Set before opening, so that the property is already there for whatever looks at the page
    // from then on.
    page->setProperty("tuvanePage", true);
    SlideUpModal::open(over, page, SlideUpModal::Dismiss::never, SlideUpModal::Motion::none);
}

SignUpScreen::SignUpScreen(QWidget* parent)
    : QWidget(parent)
    , m_client(createPerformanceHttpClient(RedirectMode::manual))
{
    setObjectName(QStringLiteral("SignUpScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport and scrolls once its content is taller.
    scroll->setWidgetResizable(true);
    // Lets the background drawn in paintEvent show through the scroll area, its viewport and the
    // page.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(15, 30, 15, 20);
    column->setSpacing(16);

    column->addWidget(tuvaneLogo(30), 0, Qt::AlignHCenter);

    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("signUpCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card, so background and round corners do not spread to the widgets
    // inside it.
    m_card->setStyleSheet(
        QStringLiteral("#signUpCard { background: %1; border-radius: 22px; }").arg(VPalette::roles().surface.name()));
    auto* form = new QVBoxLayout(m_card);
    form->setContentsMargins(30, 30, 30, 30);
    form->setSpacing(14);
    form->addWidget(AuthUi::title(QStringLiteral("Create a Tuvane Account"), 30));

    m_firstName = textField("Enter first name...", VKeyboardType::text, "name", "firstName");
    m_lastName = textField("Enter last name...", VKeyboardType::text, "familyName", "lastName");
    m_businessName = textField("Enter company name...", VKeyboardType::text, "organizationName", "businessName");
    m_phone = textField("Enter phone number...", VKeyboardType::text, "telephoneNumber", "phoneNumber");
    m_email = textField("Enter email...", VKeyboardType::emailAddress, "newUsername", "email");
    // Kept as a member, like m_passwords, because relayout turns the pair from side by side to
    // stacked.
    m_names = new QBoxLayout(QBoxLayout::LeftToRight);
    m_names->setSpacing(16);
    m_names->addWidget(labelled(AuthUi::fieldLabel(QStringLiteral("First Name *")), m_firstName));
    m_names->addWidget(labelled(AuthUi::fieldLabel(QStringLiteral("Last Name *")), m_lastName));
    form->addLayout(m_names);
    form->addWidget(labelled(AuthUi::fieldLabel(QStringLiteral("Business Name")), m_businessName));
    form->addWidget(labelled(AuthUi::fieldLabel(QStringLiteral("Phone Number")), m_phone));
    form->addWidget(labelled(AuthUi::fieldLabel(QStringLiteral("Email Address")), m_email));

    // Both eyes call the same toggle, so the two password fields are shown or hidden together.
    for (int i = 0; i < 2; ++i)
        m_eyes[i] = eyeButton([this] { togglePasswordsShown(); });
    VPasswordTextFieldOptions passwordOptions;
    passwordOptions.hintText = QStringLiteral("Enter password...");
    passwordOptions.autofillHints = {QStringLiteral("newPassword")};
    passwordOptions.suffixButton = m_eyes[0];
    m_password = new VPasswordTextField(true, passwordOptions);
    m_password->setObjectName(QStringLiteral("password"));
    // The options are reused with just the eye exchanged: a widget has one parent, so each field
    // needs its own button.
    passwordOptions.suffixButton = m_eyes[1];
    m_confirmation = new VPasswordTextField(true, passwordOptions);
    m_confirmation->setObjectName(QStringLiteral("confirmation"));
    // Either field can create or clear a mismatch, so both are watched.
    connect(m_password, &QLineEdit::textChanged, this, &SignUpScreen::matchPasswords);
    connect(m_confirmation, &QLineEdit::textChanged, this, &SignUpScreen::matchPasswords);

    auto* confirmLabel = new QWidget;
    auto* confirmRow = new QHBoxLayout(confirmLabel);
    confirmRow->setContentsMargins(0, 0, 0, 0);
    confirmRow->addWidget(AuthUi::fieldLabel(QStringLiteral("Confirm Password *")));
    confirmRow->addStretch();
    // More than a display: createAccount refuses to send while this label holds text.
    m_mismatch = new QLabel;
    m_mismatch->setObjectName(QStringLiteral("mismatch"));
    m_mismatch->setFont(VKit::font(14));
    m_mismatch->setStyleSheet(QStringLiteral("color: #E53935;"));
    confirmRow->addWidget(m_mismatch);
    m_passwords = new QBoxLayout(QBoxLayout::LeftToRight);
    m_passwords->setSpacing(16);
    m_passwords->addWidget(labelled(AuthUi::fieldLabel(QStringLiteral("Password *")), m_password));
    m_passwords->addWidget(labelled(confirmLabel, m_confirmation));
    form->addLayout(m_passwords);

    // The order of adding matters: refreshBusy picks the buttons as page 0 and the spinner as page
    // 1.
    m_actions = new QStackedWidget;
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 8, 0, 0);
    auto* create
        = new VPrimaryButton([this] { createAccount(); }, VKit::accent(), Qt::white, QStringLiteral("Create Account"));
    create->setObjectName(QStringLiteral("createAccount"));
    VSecondaryButtonOptions existing;
    existing.foregroundColor = VKit::accent();
    auto* haveAccount
        = new VSecondaryButton([this] { showSignIn(this); }, QStringLiteral("Already have an account?"), existing);
    haveAccount->setObjectName(QStringLiteral("haveAccount"));
    buttonRow->addWidget(create);
    buttonRow->addWidget(haveAccount);
    buttonRow->addStretch();
    m_actions->addWidget(buttons);
    auto* spinnerPage = new QWidget;
    auto* spinnerRow = new QHBoxLayout(spinnerPage);
    spinnerRow->addWidget(new VSpinner(40, 4), 0, Qt::AlignCenter);
    m_actions->addWidget(spinnerPage);
    m_actions->setFixedHeight(56);
    form->addWidget(m_actions);

    column->addWidget(m_card, 0, Qt::AlignHCenter);
    column->addWidget(AuthUi::supportFooter());
    column->addStretch();

    // The wipe that may have opened this page is still running: nothing is sent meanwhile.
    connect(&SignInActivity::instance(), &SignInActivity::changed, this, &SignUpScreen::refreshBusy);
    // The signal tells of later changes only, so a wipe already under way is picked up by this
    // first call.
    refreshBusy();
}

SignUpScreen::~SignUpScreen() = default;

void SignUpScreen::paintEvent(QPaintEvent*)
{
    AuthUi::paintPageBackground(this);
}

void SignUpScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Called from resizeEvent alone, so the card has no fixed width until the first resize.
void SignUpScreen::relayout()
{
    const bool narrow = width() < 700;
    // The page counts as at most 1000 wide, less the margins, and the card never drops below 280.
    // A width of 1400 gives 1000 - 60 = 940, 600 gives 600 - 30 = 570, and 300 gives 270, raised
    // to 280.
    m_card->setFixedWidth(std::max(280, std::min(width(), 1000) - (narrow ? 30 : 60)));
    m_names->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_passwords->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void SignUpScreen::togglePasswordsShown()
{
    m_passwordsShown = !m_passwordsShown;
    m_password->setObscureText(!m_passwordsShown);
    m_confirmation->setObscureText(!m_passwordsShown);
    for (QAbstractButton* eye : m_eyes)
        eye->setIcon(VIcons::icon(m_passwordsShown ? VIcon::eye : VIcon::eyeOff, VKit::grey(), 18));
}

void SignUpScreen::matchPasswords()
{
    const QString a = m_password->text();
    const QString b = m_confirmation->text();
    // An empty field on either side shows nothing, so there is no complaint before the second
    // password is begun: "abc" against "" is silent, "abc" against "abd" is reported. Equal texts
    // clear the label.
    m_mismatch->setText(!a.isEmpty() && !b.isEmpty() && a != b ? QStringLiteral("Passwords do not match") : QString());
}

// m_busy covers the page's own request; a wipe is tracked by SignInActivity and must not be
// written here.
void SignUpScreen::setBusy(bool busy)
{
    m_busy = busy;
    refreshBusy();
}

void SignUpScreen::refreshBusy()
{
    // The spinner stays until both have ended: a request that finishes during a wipe does not
    // bring the buttons back.
    m_actions->setCurrentIndex(m_busy || SignInActivity::instance().isRunning(SignInActivity::Kind::wipe) ? 1 : 0);
}

void SignUpScreen::createAccount()
{
    // Repeats the condition of refreshBusy, so a call that comes by another way than the visible
    // button still sends nothing meanwhile.
    if (m_busy || SignInActivity::instance().isRunning(SignInActivity::Kind::wipe))
        return;
    // The phone number is the one form value not tested, so it may be sent empty.
    const bool missing = m_firstName->text().isEmpty() || m_lastName->text().isEmpty()
        || m_businessName->text().isEmpty() || m_email->text().isEmpty() || m_password->text().isEmpty()
        || m_confirmation->text().isEmpty();
    if (missing) {
        VToastError::showToast(this, QStringLiteral("Please ensure all fields are filled, then try again."),
            QStringLiteral("Validation Error"));
        setBusy(false);
        return;
    }
    // Relies on matchPasswords having run at the last edit. The test for empty fields has to come
    // first, since an empty password leaves this label blank.
    if (!m_mismatch->text().isEmpty()) {
        VToastError::showToast(
            this, QStringLiteral("Passwords do not match, please try again."), QStringLiteral("Password Mismatch"));
        setBusy(false);
        return;
    }
    signIn();
}

// Sends the sign-up request, whatever the name suggests, and checks nothing itself; createAccount
// does that beforehand.
void SignUpScreen::signIn()
{
    setBusy(true);
    // Filled by position, so the order must match the fields of SignUpForm. The texts are copied
    // now, and edits made during the request do not reach it.
    SignUpForm form {m_firstName->text(), m_lastName->text(), m_businessName->text(), m_phone->text(), m_email->text(),
        m_password->text()};
    QPointer<SignUpScreen> guard(this);
    runDetached(sendSignUp(guard, m_client, std::move(form),
                    [guard](bool busy) {
                        // The page may be destroyed before the answer arrives, and then the call
                        // does nothing.
                        if (guard)
                            guard->setBusy(busy);
                    }),
        QStringLiteral("Sign-up"));
}

// Opened over the sign-up page, which stays beneath until Continue closes both.
void SignUpScreen::showAccountSuccessModal()
{
    SlideUpModal::open(this,
        new ConfimationScreen(QStringLiteral("Account Created Successfully"),
            QStringLiteral("Continue to sign in with your newly created account details"),
            ConfirmationIcon::checkCircle));
}

void SignUpScreen::showAccountAlreadyExistsModal()
{
    SlideUpModal::open(this,
        new ConfimationScreen(QStringLiteral("Account Already Exists"),
            QStringLiteral("An account with that email already exists. Continue to sign in or reset your password"),
            ConfirmationIcon::personSearch));
}

ConfimationScreen::ConfimationScreen(
    const QString& title, const QString& message, ConfirmationIcon icon, QWidget* parent)
    : AuthModalCard(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("ConfimationScreen"));
    QVBoxLayout* layout = body();
    auto* iconRow = new QHBoxLayout;
    iconRow->addStretch();
    // Any icon other than checkCircle gives the personSearch picture, so a new ConfirmationIcon
    // needs its own case here.
    iconRow->addWidget(new AuthPictureWidget(
        icon == ConfirmationIcon::checkCircle ? AuthPicture::checkCircle : AuthPicture::personSearch, 60));
    iconRow->addStretch();
    layout->addLayout(iconRow);
    auto* heading = AuthUi::title(title, 20);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(AuthUi::subtitle(message));
    layout->addSpacing(6);
    auto* button = new AuthUi::BusyLargeButton(
        QStringLiteral("Continue"), [this] { pressContinue(); }, this);
    button->setObjectName(QStringLiteral("continueButton"));
    layout->addWidget(button);
}

void ConfimationScreen::pressContinue()
{
    // The card does not close itself first: it is among the window's overlays that showSignIn
    // closes.
    showSignIn(this);
}
