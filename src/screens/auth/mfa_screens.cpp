/*
 * Builds the two second-factor modals, one that asks for a code and one that first shows a QR code
 * for enrolment, along with the code field they share. In both, "Continue" starts
 * SignInFlow::verifySecondFactor as a detached task with the typed text and the guid given to the
 * constructor. The flow answers through a ModalSignInHost, whose busy callback leads back to the
 * modal's setBusy() and so to the button's spinner. The task shares ownership of the host, not of
 * the modal, so the modal may be closed while a check is running.
 */
#include "backend/detached_task.h"
#include "components/v_button_large.h"
#include "components/v_palette.h"
#include "components/v_toast_error.h"
#include "flows/auth/sign_in_flow.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/mfa_screen.h"
#include "screens/auth/mfa_setup_screen.h"
#include "screens/auth/qr_code_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

QLineEdit* buildOTPTextField(QWidget* next, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("codeField"));
    field->setAlignment(Qt::AlignCenter);
    field->setFont(VKit::font(24, 700));
    field->setFixedWidth(300);
    field->setMinimumHeight(56);
    // Only a hint for on-screen keyboards: letters and blanks from a real keyboard or a paste are
    // still accepted.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    const VColorRoles& roles = VPalette::roles();
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 11px; padding: 6px; }")
            .arg(roles.inputFill.name(QColor::HexArgb)));
    // The field does not own the widget that comes next, so it watches it through a guarded
    // pointer and skips the move once that widget is gone.
    QPointer<QWidget> target(next);
    QObject::connect(field, &QLineEdit::textChanged, field, [target](const QString& text) {
        // Counts characters, not digits, and only an exact six: a pasted "123456" moves the focus,
        // while "123 456" has seven characters and leaves it in the field.
        if (text.size() == 6 && target)
            target->setFocus(Qt::TabFocusReason);
    });
    return field;
}

namespace {

QWidget* centredRow(QWidget* widget)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(widget);
    layout->addStretch();
    return row;
}

} // namespace

MFAScreen::MFAScreen(const QString& mfaGuid, QWidget* parent)
    : AuthModalCard(parent)
    , m_mfaGuid(mfaGuid)
{
    setObjectName(QStringLiteral("MFAScreen"));
    QBoxLayout* layout = body();
    layout->addWidget(AuthUi::closeRow([this] { SlideUpModal::closeContaining(this); }));
    layout->addWidget(centredRow(new AuthPictureWidget(AuthPicture::shieldLock, 60)));
    auto* heading = AuthUi::title(QStringLiteral("Two-Factor Authentication"), 20);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(AuthUi::subtitle(QStringLiteral("Enter the verification code from your authenticator app")));
    // Created before the code field, which needs the inner button as its focus target, although it
    // is added to the layout after it.
    m_continue = new AuthUi::BusyLargeButton(QStringLiteral("Continue"), [this] { verifyMFA(); });
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_code = buildOTPTextField(m_continue->button(), this);
    layout->addWidget(centredRow(m_code));
    layout->addSpacing(6);
    layout->addWidget(m_continue);
    // The running check may hold the host longer than this modal lives, so the callback tests a
    // guarded pointer rather than capturing "this".
    QPointer<MFAScreen> guard(this);
    m_host = std::make_shared<ModalSignInHost>(this, [guard](bool busy) {
        if (guard)
            guard->setBusy(busy);
    });
}

void MFAScreen::showEvent(QShowEvent* event)
{
    AuthModalCard::showEvent(event);
    // A widget can be shown more than once, for instance when its window is restored. Only the
    // first show moves the focus, so a later one does not take it from where the user left it.
    if (!m_focused) {
        m_focused = true;
        m_code->setFocus(Qt::OtherFocusReason);
    }
}

void MFAScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_continue->setBusy(busy);
}

void MFAScreen::verifyMFA()
{
    // The text goes to the flow as typed, whatever its length. Each press creates its own set of
    // services, while the host is shared by all presses.
    runDetached(SignInFlow::verifySecondFactor({m_host, SignInServices::create()}, m_code->text(), m_mfaGuid),
        QStringLiteral("Second-factor verification"));
}

MFASetupScreen::MFASetupScreen(const QString& mfaGuid, const QString& provisioningUrl, QWidget* parent)
    : AuthModalCard(parent)
    , m_mfaGuid(mfaGuid)
    , m_provisioningUrl(provisioningUrl)
{
    setObjectName(QStringLiteral("MFASetupScreen"));
    QBoxLayout* layout = body();
    layout->addWidget(AuthUi::closeRow([this] { SlideUpModal::closeContaining(this); }));
    layout->addWidget(centredRow(new AuthPictureWidget(AuthPicture::shieldLock, 60)));
    auto* heading = AuthUi::title(QStringLiteral("Setup Two-Factor Authentication"), 20);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(AuthUi::subtitle(
        QStringLiteral("Use a mobile authentication app like Google Authenticator, 1Password, Microsoft "
                       "Authenticator, or others to get verification codes during sign in.")));

    // Kept as a member because setNarrow() turns this one layout between a row and a column, which
    // moves the QR code and the instructions without rebuilding them.
    m_qrRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_qrRow->setSpacing(30);
    m_qr = new QrCodeView(provisioningUrl, 200);
    m_qrRow->addWidget(m_qr, 0, Qt::AlignTop | Qt::AlignHCenter);

    auto* instructions = new QWidget;
    auto* column = new QVBoxLayout(instructions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* scan = new QLabel(QStringLiteral("Scan the QR code"));
    scan->setFont(VKit::font(15, 600));
    column->addWidget(scan);
    auto* use
        = new QLabel(QStringLiteral("Use an authentication app to scan the QR code, or enter this code instead: "));
    use->setWordWrap(true);
    use->setFont(VKit::font(14));
    column->addWidget(use);
    // The label parses its text as markup, so the value is escaped here. copyCode() takes the
    // plain member instead, which keeps tags and escapes out of the clipboard.
    m_manual = new QLabel(QStringLiteral("<u>%1</u>").arg(mfaGuid.toHtmlEscaped()));
    m_manual->setObjectName(QStringLiteral("manualCode"));
    m_manual->setTextFormat(Qt::RichText);
    m_manual->setWordWrap(true);
    m_manual->setCursor(Qt::PointingHandCursor);
    m_manual->setFont(VKit::font(14, 500));
    QPalette palette = m_manual->palette();
    palette.setColor(QPalette::WindowText, VKit::accent());
    m_manual->setPalette(palette);
    // QLabel has no signal for a plain click, so eventFilter() watches this label's mouse events.
    m_manual->installEventFilter(this);
    column->addWidget(m_manual);
    auto* then = new QLabel(QStringLiteral("Then, enter the verification code from your authentication app"));
    then->setWordWrap(true);
    then->setFont(VKit::font(15, 600));
    column->addWidget(then);

    m_continue = new AuthUi::BusyLargeButton(QStringLiteral("Continue"), [this] { verifyMFA(); });
    m_continue->setObjectName(QStringLiteral("continueButton"));
    // The listener holds the focus when the modal opens and handles no keys: the user clicks into
    // the field to type.
    m_listener = new QWidget;
    m_listener->setObjectName(QStringLiteral("keyListener"));
    m_listener->setFocusPolicy(Qt::StrongFocus);
    auto* listenerLayout = new QVBoxLayout(m_listener);
    listenerLayout->setContentsMargins(0, 0, 0, 0);
    m_code = buildOTPTextField(m_continue->button(), m_listener);
    // Focus by click only: Tab passes over the field.
    m_code->setFocusPolicy(Qt::ClickFocus);
    listenerLayout->addWidget(m_code, 0, Qt::AlignLeft);
    column->addWidget(m_listener);
    column->addStretch();
    m_qrRow->addWidget(instructions, 1);
    layout->addLayout(m_qrRow);
    layout->addSpacing(6);
    layout->addWidget(m_continue);

    QPointer<MFASetupScreen> guard(this);
    m_host = std::make_shared<ModalSignInHost>(this, [guard](bool busy) {
        if (guard)
            guard->setBusy(busy);
    });
    connect(this, &AuthModalCard::narrowChanged, this, &MFASetupScreen::setNarrow);
}

void MFASetupScreen::setNarrow(bool narrow)
{
    // Top to bottom puts the QR code above the instructions, in the order in which they were
    // added.
    m_qrRow->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void MFASetupScreen::showEvent(QShowEvent* event)
{
    AuthModalCard::showEvent(event);
    if (!m_focused) {
        m_focused = true;
        m_listener->setFocus(Qt::OtherFocusReason);
    }
}

bool MFASetupScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Copies on the release and stops the event there; everything else goes on to the base class,
    // which may have filters of its own.
    if (watched == m_manual && event->type() == QEvent::MouseButtonRelease) {
        copyCode();
        return true;
    }
    return AuthModalCard::eventFilter(watched, event);
}

void MFASetupScreen::copyCode()
{
    QApplication::clipboard()->setText(m_mfaGuid);
    VToastOptions options;
    options.alignment = Qt::AlignBottom | Qt::AlignHCenter;
    options.type = VToastType::success;
    options.autoCloseDuration = std::chrono::seconds(2);
    VToastError::showToast(this, QStringLiteral("Code copied to clipboard"), QString(), options);
}

void MFASetupScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_continue->setBusy(busy);
}

void MFASetupScreen::verifyMFA()
{
    // The same check as in MFAScreen; only the task's label differs, which tells the two apart.
    runDetached(SignInFlow::verifySecondFactor({m_host, SignInServices::create()}, m_code->text(), m_mfaGuid),
        QStringLiteral("Second-factor enrolment"));
}
