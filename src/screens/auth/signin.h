#pragma once

#include "flows/auth/sign_in_flow.h"

#include <QWidget>
#include <memory>

class QBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class VPasswordTextField;
class VTextField;

// The application's home: e-mail and password (and, on a till that holds a company, a PIN) for
// the sign-in flow, with password reset, sign-up and the support link. Right after its first frame
// it sends a till that is still signed in straight on.
class SignInScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SignInScreen(QWidget* parent = nullptr);
    ~SignInScreen() override;

    VTextField* emailField() const { return m_email; }
    VPasswordTextField* passwordField() const { return m_password; }
    VPasswordTextField* pinField() const { return m_pin; }
    bool isPinShown() const;
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

    // "Sign in" and Enter in the password field.
    void signIn();
    // "Create a Tuvane Account".
    void createAccount();
    void showPasswordResetModal();
    void showCompanyMismatchDialog(std::function<void()> onContinue);
    void showDeleteConfirmationDialog();
    void showSignUp();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startupCheck();
    void refreshPin();
    void refreshBusy();
    void relayout();
    void togglePassword();
    void togglePin();

    VTextField* m_email;
    VPasswordTextField* m_password;
    VPasswordTextField* m_pin;
    QToolButton* m_passwordEye;
    QToolButton* m_pinEye;
    QWidget* m_pinSection;
    QStackedWidget* m_actions;
    QWidget* m_card;
    QBoxLayout* m_cardLayout;
    QWidget* m_picture;
    std::shared_ptr<SignInHost> m_host;
    bool m_busy = false;
    bool m_passwordShown = false;
    bool m_pinShown = false;
    bool m_startupChecked = false;
};
