#pragma once

#include "components/slide_up_modal.h"

#include <QWidget>
#include <memory>

class PerformanceHttpClient;
class QLabel;
class QStackedWidget;
class VPasswordTextField;
class VTextField;

// The full-page form that creates an account for a business on the backend ("/signup").
class SignUpScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SignUpScreen(QWidget* parent = nullptr);
    ~SignUpScreen() override;

    VTextField* firstName() const { return m_firstName; }
    VTextField* lastName() const { return m_lastName; }
    VTextField* businessName() const { return m_businessName; }
    VTextField* phoneNumber() const { return m_phone; }
    VTextField* email() const { return m_email; }
    VPasswordTextField* password() const { return m_password; }
    VPasswordTextField* confirmation() const { return m_confirmation; }
    QLabel* mismatchLabel() const { return m_mismatch; }
    bool isBusy() const { return m_busy; }
    bool passwordsShown() const { return m_passwordsShown; }

    void createAccount();
    void togglePasswordsShown();
    void matchPasswords();
    void showAccountSuccessModal();
    void showAccountAlreadyExistsModal();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void signIn();
    void setBusy(bool busy);
    void refreshBusy();
    void relayout();

    VTextField* m_firstName;
    VTextField* m_lastName;
    VTextField* m_businessName;
    VTextField* m_phone;
    VTextField* m_email;
    VPasswordTextField* m_password;
    VPasswordTextField* m_confirmation;
    class QAbstractButton* m_eyes[2];
    QLabel* m_mismatch;
    QStackedWidget* m_actions;
    QWidget* m_card;
    class QBoxLayout* m_names;
    class QBoxLayout* m_passwords;
    std::shared_ptr<PerformanceHttpClient> m_client;
    bool m_busy = false;
    bool m_passwordsShown = false;
};

// The confirmation modal after a sign-up ("Account Created Successfully", "Account Already Exists").
// Its one control, "Continue", shows a fresh sign-in screen.
enum class ConfirmationIcon { checkCircle, personSearch };
class ConfimationScreen : public AuthModalCard
{
    Q_OBJECT

public:
    ConfimationScreen(const QString& title, const QString& message, ConfirmationIcon icon, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    void pressContinue();

private:
    QString m_title;
};

// Shows a page (sign-up, a fresh sign-in) over the whole of the window of `over`, as a pushed page.
void pushPage(QWidget* over, QWidget* page);
