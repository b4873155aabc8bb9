/*
 * Builds the sign-in page and turns its fields and buttons into detached flows, dialogs and pages.
 * signIn() hands a flow the typed text and a shared host object, through which the flow reaches
 * back for toasts, modals, the busy state and the next route. The host holds the page weakly, so a
 * flow may outlive it. The page's own busy flag and the shared SignInActivity together decide
 * between buttons and spinner, and starting a sign-in or a sign-up checks both. The contents of
 * the company box decide whether the PIN section shows.
 */
#include "screens/auth/signin.h"

#include "app/flow_page.h"
#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "components/slide_up_modal.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_error.h"
#include "flows/auth/sign_in_activity.h"
#include "flows/auth/stored_data_wipe.h"
#include "models/check_sum.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/password_reset_screen.h"
#include "screens/auth/sign_up_screen.h"
#include "screens/onboarding/onboarding_style.h"
#include "store/box.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Starts with the eyeOff icon because the fields start obscured; togglePassword() and togglePin()
// swap the icon together with the field's state.
QToolButton* eyeButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(18, 18));
    button->setIcon(VIcons::icon(VIcon::eyeOff, VKit::grey(), 18));
    return button;
}

// A frame's horizontal line, filled rather than stroked: Qt draws a stroked line as one span per
// pixel and hands a few hundred of them to its worker threads, which a busy till waits for.
class DividerLine : public QFrame
{
public:
    // The shape still gives the frame the size policy of a horizontal line, although paintEvent()
    // below replaces the drawing.
    DividerLine() { setFrameShape(QFrame::HLine); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2, width(), 1), QColor(0, 0, 0, 30));
    }
};

// Without text the row is one unbroken line. With text, the two lines have equal stretch, which
// keeps the label in the middle. The row is returned without a parent; the layout it is added to
// gives it one.
QWidget* divider(const QString& text = {})
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto line = [] { return new DividerLine; };
    layout->addWidget(line(), 1);
    if (!text.isEmpty()) {
        auto* label = new QLabel(text);
        label->setFont(VKit::font(12, 500));
        label->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        layout->addWidget(label);
        layout->addWidget(line(), 1);
    }
    return row;
}

// The picture half of the card: the brand's lifestyle picture, cropped to fill its pane.
class LifestylePane : public OnboardingPicture
{
public:
    LifestylePane()
        // The sign-in screen is the first the application shows: its text and fields do not wait
        // for the picture to be decoded.
        : OnboardingPicture(QStringLiteral(":/assets/LifestyleImage.png"),
            Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge, nullptr, Decoding::behind)
    {
        setObjectName(QStringLiteral("lifestyleImage"));
        setMinimumHeight(240);
    }
};

// The sign-in screen as its flow's host; safe after the screen has gone.
class SignInScreenHost : public SignInHost
{
public:
    // A detached flow shares ownership of this host, so the screen can be deleted while calls are
    // still to come. For that reason each call that needs the screen tests the weak pointer first
    // and does nothing when it is null.
    explicit SignInScreenHost(SignInScreen* screen)
        : m_screen(screen)
        , m_window(screen)
    { }

    // Tells whether the screen object still exists, not whether it is visible: a screen covered by
    // a modal or another page still counts as shown.
    bool isShown() const override { return !m_screen.isNull(); }
    void showToast(const QString& message, const QString& title, ScreenToastKind kind) override
    {
        if (!m_screen)
            return;
        VToastOptions options;
        options.type = kind == ScreenToastKind::success ? VToastType::success : VToastType::error;
        VToastError::showToast(m_screen, message, title, options);
    }
    void setBusy(bool busy) override
    {
        if (m_screen)
            m_screen->setBusy(busy);
    }
    // When the screen has gone, onContinue is dropped without being called, so the step that waits
    // for the user's consent does not run.
    void showCompanyMismatchDialog(std::function<void()> onContinue) override
    {
        if (m_screen)
            m_screen->showCompanyMismatchDialog(std::move(onContinue));
    }
    // The modal calls go through a ModalSignInHost made for the one call, with this screen as the
    // widget it works over.
    void showMFAModal(const QString& mfaGuid) override
    {
        if (m_screen)
            ModalSignInHost(m_screen).showMFAModal(mfaGuid);
    }
    void showMFASetupModal(const QString& mfaGuid, const QString& provisioningUrl) override
    {
        if (m_screen)
            ModalSignInHost(m_screen).showMFASetupModal(mfaGuid, provisioningUrl);
    }
    void showCompanySelectionModal() override
    {
        if (m_screen)
            ModalSignInHost(m_screen).showCompanySelectionModal();
    }
    void showSiteSelectionModal() override
    {
        if (m_screen)
            ModalSignInHost(m_screen).showSiteSelectionModal();
    }
    // Needs no screen, unlike the calls above: the route goes to whichever RootRoutes is current,
    // and nothing happens when there is none.
    void replaceRoute(const QString& route) override
    {
        if (RootRoutes* routes = RootRoutes::current())
            routes->pushReplacementNamed(route);
    }

private:
    QPointer<SignInScreen> m_screen;
    QPointer<QWidget> m_window;
};

} // namespace

// Builds the whole page once; later changes only show, hide or resize its parts. The refresh calls
// come last because they use m_pinSection and m_actions, which must exist by then.
SignInScreen::SignInScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SignInScreen"));
    m_host = std::make_shared<SignInScreenHost>(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(15, 24, 15, 12);
    // This stretch and the one after the footer share the spare height, which centres the card and
    // footer in a tall window.
    column->addStretch();

    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("signInCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(
        QStringLiteral("#signInCard { background: %1; border-radius: 22px; }").arg(VPalette::roles().surface.name()));
    m_cardLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_cardLayout->setContentsMargins(12, 12, 12, 12);
    m_cardLayout->setSpacing(12);

    auto* formPane = new QWidget;
    auto* form = new QVBoxLayout(formPane);
    form->setContentsMargins(28, 24, 28, 24);
    form->setSpacing(10);
    form->addWidget(tuvaneLogo(30), 0, Qt::AlignLeft);
    form->addSpacing(8);
    form->addWidget(AuthUi::title(QStringLiteral("Sign in"), 30));
    form->addSpacing(4);

    VTextFieldOptions emailOptions;
    emailOptions.hintText = QStringLiteral("Enter email...");
    emailOptions.keyboardType = VKeyboardType::emailAddress;
    emailOptions.autofillHints = {QStringLiteral("username")};
    m_email = new VTextField(emailOptions);
    m_email->setObjectName(QStringLiteral("emailField"));
    form->addWidget(AuthUi::fieldLabel(QStringLiteral("Email Address")));
    form->addWidget(m_email);

    // The field takes the button as its suffix, but the screen keeps the pointer because
    // togglePassword() has to change the icon.
    m_passwordEye = eyeButton(this);
    connect(m_passwordEye, &QToolButton::clicked, this, &SignInScreen::togglePassword);
    VPasswordTextFieldOptions passwordOptions;
    passwordOptions.hintText = QStringLiteral("Enter password...");
    passwordOptions.autofillHints = {QStringLiteral("password")};
    passwordOptions.suffixButton = m_passwordEye;
    passwordOptions.onSubmitted = [this](const QString&) { signIn(); };
    m_password = new VPasswordTextField(true, passwordOptions);
    m_password->setObjectName(QStringLiteral("passwordField"));
    form->addWidget(AuthUi::fieldLabel(QStringLiteral("Password")));
    form->addWidget(m_password);

    // The "OR" divider sits inside the section, so hiding the section removes it along with the
    // PIN label and field.
    m_pinSection = new QWidget;
    auto* pinLayout = new QVBoxLayout(m_pinSection);
    pinLayout->setContentsMargins(0, 0, 0, 0);
    pinLayout->setSpacing(10);
    pinLayout->addWidget(divider(QStringLiteral("OR")));
    m_pinEye = eyeButton(this);
    connect(m_pinEye, &QToolButton::clicked, this, &SignInScreen::togglePin);
    VPasswordTextFieldOptions pinOptions;
    pinOptions.hintText = QStringLiteral("Enter PIN...");
    pinOptions.suffixButton = m_pinEye;
    m_pin = new VPasswordTextField(true, pinOptions);
    m_pin->setObjectName(QStringLiteral("pinField"));
    pinLayout->addWidget(AuthUi::fieldLabel(QStringLiteral("PIN")));
    pinLayout->addWidget(m_pin);
    form->addWidget(m_pinSection);
    form->addSpacing(6);

    // The order of the pages matters: refreshBusy() selects them by index, 0 for the buttons and 1
    // for the spinner. A stacked widget takes its size from its largest page, so the form does not
    // jump when they are swapped.
    m_actions = new QStackedWidget;
    auto* buttons = new QWidget;
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(10);
    auto* row = new QHBoxLayout;
    auto* signInButton = new VPrimaryButton([this] { signIn(); }, VKit::accent(), Qt::white, QStringLiteral("Sign in"));
    signInButton->setObjectName(QStringLiteral("signInButton"));
    auto* forgot = new VSecondaryButton([this] { showPasswordResetModal(); }, QStringLiteral("Forgot password?"));
    forgot->setObjectName(QStringLiteral("forgotButton"));
    row->addWidget(signInButton, 1);
    row->addWidget(forgot, 1);
    buttonColumn->addLayout(row);
    buttonColumn->addWidget(divider());
    VSecondaryButtonOptions tint;
    tint.backgroundColor = VKit::withAlpha(VKit::accent(), 0.12);
    tint.foregroundColor = VKit::accent();
    auto* create = new VSecondaryButton([this] { createAccount(); }, QStringLiteral("Create a Tuvane Account"), tint);
    create->setObjectName(QStringLiteral("createAccountButton"));
    buttonColumn->addWidget(create);
    m_actions->addWidget(buttons);
    auto* busyPage = new QWidget;
    auto* busyLayout = new QVBoxLayout(busyPage);
    auto* spinner = new VSpinner(40, 4);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_actions->addWidget(busyPage);
    form->addWidget(m_actions);
    form->addStretch();

    // Both panes get stretch 1, so they share the card evenly when side by side. relayout() turns
    // the same layout into a column on a narrow window.
    m_picture = new LifestylePane;
    m_cardLayout->addWidget(formPane, 1);
    m_cardLayout->addWidget(m_picture, 1);

    column->addWidget(m_card, 0, Qt::AlignHCenter);
    column->addWidget(AuthUi::supportFooter());
    column->addStretch();

    // The signal reports later changes only, so refreshPin() is also called once by hand for the
    // state at start. The activity below is handled the same way, which lets a page opened during
    // a running wipe or flow begin with the spinner.
    Box& companies = SignInServices::create()->box(QStringLiteral("companyBox"));
    connect(&companies, &Box::changed, this, &SignInScreen::refreshPin);
    refreshPin();
    connect(&SignInActivity::instance(), &SignInActivity::changed, this, &SignInScreen::refreshBusy);
    refreshBusy();
}

SignInScreen::~SignInScreen() = default;

// Asks for the section's own hidden flag. isVisible() would also be false while the screen itself
// is not yet on display.
bool SignInScreen::isPinShown() const
{
    return !m_pinSection->isHidden();
}

// Reads the box afresh at each change: one stored company is enough to show the section, and
// emptying the box hides it again.
void SignInScreen::refreshPin()
{
    m_pinSection->setVisible(!SignInServices::create()->box(QStringLiteral("companyBox")).isEmpty());
}

// Sets this page's half of the busy state. Passing false does not bring the buttons back while
// SignInActivity is still busy.
void SignInScreen::setBusy(bool busy)
{
    m_busy = busy;
    refreshBusy();
}

void SignInScreen::refreshBusy()
{
    // The spinner stays for the whole flow and the whole wipe, not only while a request is out.
    m_actions->setCurrentIndex(m_busy || SignInActivity::instance().isBusy() ? 1 : 0);
}

void SignInScreen::togglePassword()
{
    m_passwordShown = !m_passwordShown;
    m_password->setObscureText(!m_passwordShown);
    m_passwordEye->setIcon(VIcons::icon(m_passwordShown ? VIcon::eye : VIcon::eyeOff, VKit::grey(), 18));
}

void SignInScreen::togglePin()
{
    m_pinShown = !m_pinShown;
    m_pin->setObscureText(!m_pinShown);
    m_pinEye->setIcon(VIcons::icon(m_pinShown ? VIcon::eye : VIcon::eyeOff, VKit::grey(), 18));
}

// Show events come again whenever the page is hidden and reshown; the flag limits the focus change
// and the start-up check to the first one.
void SignInScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_startupChecked) {
        m_startupChecked = true;
        AuthUi::warmUpFonts();
        m_email->setFocus();
        QPointer<SignInScreen> guard(this);
        // The zero timer puts the check off until control is back in the event loop, so a route
        // replacement cannot remove the screen in the middle of its own show event.
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->startupCheck();
        });
    }
}

// An empty route means that there is nothing to resume, and the form stays.
void SignInScreen::startupCheck()
{
    auto services = SignInServices::create();
    const QString route = SignInFlow::startupRoute(*services);
    if (!route.isEmpty())
        m_host->replaceRoute(route);
}

// Copies the fields and starts the flow without waiting for it. The busy state is not set here; it
// reaches the page through the host or SignInActivity.
void SignInScreen::signIn()
{
    // Enter in the password field reaches here while the buttons are hidden.
    if (m_busy || SignInActivity::instance().isBusy())
        return;
    // The texts are taken now, so edits made while the flow runs do not affect it. The PIN text
    // goes along even when its section is hidden.
    SignInInputs inputs {m_email->text(), m_password->text(), m_pin->text()};
    runDetached(SignInFlow::signIn({m_host, SignInServices::create()}, std::move(inputs)), QStringLiteral("Sign in"));
}

void SignInScreen::showPasswordResetModal()
{
    openAuthModal(this, new PasswordResetScreen);
}

void SignInScreen::showCompanyMismatchDialog(std::function<void()> onContinue)
{
    const QString body = QStringLiteral("You are attempting to sign into a different company. Your current data will "
                                        "be cleared before continuing.<br><br><b>Do you want to proceed?</b>");
    AuthUi::showConfirmationDialog(this, QStringLiteral("Sign into a new company"), body, std::move(onContinue));
}

// Asks for confirmation only when both a company and a checksum are stored. With a company but an
// empty checksum box, for example, the sign-up page opens at once and nothing is cleared.
void SignInScreen::createAccount()
{
    if (m_busy || SignInActivity::instance().isBusy())
        return;
    auto services = SignInServices::create();
    const bool hasCompany = !services->box(QStringLiteral("companyBox")).isEmpty();
    const bool hasCheckSum = !services->box(QStringLiteral("checkSumBox")).isEmpty();
    if (hasCompany && hasCheckSum)
        showDeleteConfirmationDialog();
    else
        showSignUp();
}

void SignInScreen::showDeleteConfirmationDialog()
{
    const QString body = QStringLiteral("<span style='font-size:16px; font-weight:500'>You will be signed out of your "
                                        "current company.</span><br><br>Any information that has not synced "
                                        "completely to the cloud will be lost.<br><br>Would you like to continue? "
                                        "This action cannot be undone.");
    QPointer<SignInScreen> guard(this);
    // Runs on confirmation, which may come after the screen has gone. The wipe needs only the
    // services and runs regardless; the guard covers just the opening of the sign-up page.
    AuthUi::showConfirmationDialog(this, QStringLiteral("Confirmation"), body, [guard] {
        auto services = SignInServices::create();
        std::function<QCoro::Task<void>()> upload = [services] { return services->uploadPass(); };
        // The services and the upload pass are parameters, not captures, on purpose. A coroutine
        // keeps its parameters in its own frame, while captures live in the lambda object, which
        // is destroyed when this callback returns, possibly with the wipe still suspended.
        auto wipe
            = [](std::shared_ptr<SignInServices> held, std::function<QCoro::Task<void>()> pass) -> QCoro::Task<void> {
            co_await clearStoredData(held->store(), std::move(pass));
        };
        // Detached, so the sign-up page opens without waiting for the wipe to end.
        runDetached(wipe(services, std::move(upload)), QStringLiteral("Clearing the till before sign-up"));
        if (guard)
            guard->showSignUp();
    });
}

void SignInScreen::showSignUp()
{
    pushPage(this, new SignUpScreen);
}

void SignInScreen::paintEvent(QPaintEvent*)
{
    AuthUi::paintPageBackground(this);
}

void SignInScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Switches between two columns and one, with 700 pixels already counting as wide. Each branch must
// undo the height limits that the other one set, because the window can cross the border in either
// direction.
void SignInScreen::relayout()
{
    const bool narrow = width() < 700;
    m_cardLayout->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Leaves 15 pixels at each side, within bounds: a width of 1400 gives 970, 800 gives 770, and
    // 250 gives 280, because 220 is below the minimum.
    m_card->setFixedWidth(std::max(280, std::min(width(), 1000) - 30));
    if (narrow) {
        // Fixes both minimum and maximum, which is why the wide branch has to reset both. The
        // card's own limits are lifted so that it can grow to hold the two stacked panes.
        m_picture->setFixedHeight(500);
        m_card->setMinimumHeight(0);
        m_card->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_picture->setMinimumHeight(240);
        m_picture->setMaximumHeight(QWIDGETSIZE_MAX);
        // At least 570 high, but more when the content needs it: a minimum hint of 620 gives 620,
        // so showing the PIN section does not squeeze the form at the next resize.
        m_card->setFixedHeight(std::max(m_card->minimumSizeHint().height(), 600 - 30));
    }
}
