#pragma once

#include "components/slide_up_modal.h"

#include <memory>

class QLineEdit;
class SignInHost;
namespace AuthUi {
class BusyLargeButton;
}

// The six-digit code of an authenticator app for an account that has a second factor; the code
// goes to "/mfalogin" with the pending check's guid, and a good answer finishes the sign-in.
class MFAScreen : public AuthModalCard
{
    Q_OBJECT

public:
    explicit MFAScreen(const QString& mfaGuid, QWidget* parent = nullptr);

    const QString& mfaGuid() const { return m_mfaGuid; }
    QLineEdit* codeField() const { return m_code; }
    AuthUi::BusyLargeButton* continueButton() const { return m_continue; }
    bool isBusy() const { return m_busy; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void verifyMFA();
    void setBusy(bool busy);

    QString m_mfaGuid;
    QLineEdit* m_code;
    AuthUi::BusyLargeButton* m_continue;
    std::shared_ptr<SignInHost> m_host;
    bool m_busy = false;
    bool m_focused = false;
};

// The code field of both second-factor modals: centred bold 24-point text, no filter, no limit;
// at exactly six characters the focus moves on to "Continue".
QLineEdit* buildOTPTextField(QWidget* next, QWidget* parent);
