/*
 * Builds the reset card and runs its single request. A press on the button marks the card busy and
 * starts a detached coroutine, which posts the typed address, then returns to the card to clear
 * the busy state and report. Status 200 closes the card; other outcomes leave it open under an
 * error toast. The card may go away during the request, so the coroutine watches it through a
 * QPointer and holds its own share of the HTTP client.
 */
#include "screens/auth/password_reset_screen.h"

#include "backend/detached_task.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "flows/auth/account_requests.h"
#include "flows/auth/auth_messages.h"
#include "flows/auth/sign_in_flow.h"
#include "screens/auth/auth_widgets.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Arguments are taken by value because the coroutine runs on after sendResetEmail has returned,
// when references to its locals would dangle.
QCoro::Task<void> sendReset(QPointer<PasswordResetScreen> screen, std::shared_ptr<PerformanceHttpClient> client,
    QString email, std::function<void(bool)> setBusy)
{
    // Stays empty when the request throws; the code below reads that as no connection.
    std::optional<HttpResponse> response;
    try {
        response = co_await postPasswordResetEmail(*client, email);
    } catch (const std::exception& error) {
        authWarning(QStringLiteral("Password reset request failed: ") + QString::fromUtf8(error.what()));
    }
    // The card can be destroyed during the await, which leaves nothing to update and no widget to
    // anchor a toast on.
    if (!screen)
        co_return;
    // Cleared ahead of the branches, so each way out leaves the button usable again.
    setBusy(false);
    if (!response) {
        VToastError::showToast(screen, AuthTexts::noConnection, QStringLiteral("An error occurred"));
        co_return;
    }
    if (response->statusCode == 200) {
        // Anchored on the window and not on the card, which closes in the next statement.
        VToastError::showSuccessToast(screen->window(),
            QStringLiteral("Follow the steps on the email to reset your password."),
            QStringLiteral("Password Reset Email Sent Successfully"));
        SlideUpModal::closeContaining(screen);
        co_return;
    }
    VToastError::showToast(
        screen, passwordResetFailureMessage(response->statusCode), QStringLiteral("An error occurred"));
}

} // namespace

PasswordResetScreen::PasswordResetScreen(QWidget* parent)
    : AuthModalCard(parent)
    , m_client(createPerformanceHttpClient())
{
    setObjectName(QStringLiteral("PasswordResetScreen"));
    QVBoxLayout* layout = body();
    layout->addWidget(AuthUi::closeRow([this] { SlideUpModal::closeContaining(this); }));
    auto* iconRow = new QHBoxLayout;
    iconRow->addStretch();
    iconRow->addWidget(new AuthPictureWidget(AuthPicture::keyReset, 60));
    iconRow->addStretch();
    layout->addLayout(iconRow);
    auto* heading = AuthUi::title(QStringLiteral("Reset your password"), 20);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(AuthUi::subtitle(
        QStringLiteral("We will send you a link to reset your password, please enter your email address below")));
    layout->addWidget(AuthUi::fieldLabel(QStringLiteral("Email Address")));
    VTextFieldOptions options;
    options.keyboardType = VKeyboardType::emailAddress;
    options.hintText = QStringLiteral("Enter email...");
    options.autofillHints = {QStringLiteral("username")};
    m_email = new VTextField(options, this);
    m_email->setObjectName(QStringLiteral("emailField"));
    layout->addWidget(m_email);
    layout->addSpacing(6);
    m_send = new AuthUi::BusyLargeButton(
        QStringLiteral("Send Reset Email"), [this] { sendResetEmail(); }, this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    layout->addWidget(m_send);
}

PasswordResetScreen::~PasswordResetScreen() = default;

void PasswordResetScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_send->setBusy(busy);
}

void PasswordResetScreen::sendResetEmail()
{
    setBusy(true);
    QPointer<PasswordResetScreen> guard(this);
    // setBusy is private, so the free coroutine receives it as a callback, with its own guard
    // against a destroyed card.
    runDetached(sendReset(guard, m_client, m_email->text(),
                    [guard](bool busy) {
                        if (guard)
                            guard->setBusy(busy);
                    }),
        QStringLiteral("Password reset"));
}
