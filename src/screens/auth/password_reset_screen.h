/*
 * Declares the card whose sendResetEmail starts one request; the send button and m_busy follow its
 * progress through setBusy.
 */
#pragma once

#include "components/slide_up_modal.h"

#include <memory>

class PerformanceHttpClient;
class VTextField;
namespace AuthUi {
class BusyLargeButton;
}

// Asks the backend to e-mail a password-reset link to the typed address.
class PasswordResetScreen : public AuthModalCard
{
    Q_OBJECT

public:
    explicit PasswordResetScreen(QWidget* parent = nullptr);
    ~PasswordResetScreen() override;

    VTextField* emailField() const { return m_email; }
    bool isBusy() const { return m_busy; }
    void sendResetEmail();

private:
    void setBusy(bool busy);

    VTextField* m_email;
    AuthUi::BusyLargeButton* m_send;
    // Shared with the running request, which may outlive the card.
    std::shared_ptr<PerformanceHttpClient> m_client;
    bool m_busy = false;
};
