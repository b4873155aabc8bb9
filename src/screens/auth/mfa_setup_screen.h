#pragma once

#include "components/slide_up_modal.h"

#include <memory>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QrCodeView;
class SignInHost;
namespace AuthUi {
class BusyLargeButton;
}

// Enrolment in the second factor: the provisioning address as a QR code, the guid as a code to
// type in instead, then the first code from the app, verified as MFAScreen does.
class MFASetupScreen : public AuthModalCard
{
    Q_OBJECT

public:
    MFASetupScreen(const QString& mfaGuid, const QString& provisioningUrl, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return m_code; }
    QrCodeView* qrCode() const { return m_qr; }
    QLabel* manualCode() const { return m_manual; }
    QWidget* keyListener() const { return m_listener; }
    AuthUi::BusyLargeButton* continueButton() const { return m_continue; }
    // Puts the guid on the clipboard and says so.
    void copyCode();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void verifyMFA();
    void setBusy(bool busy);
    void setNarrow(bool narrow);

    QString m_mfaGuid;
    QString m_provisioningUrl;
    QBoxLayout* m_qrRow;
    QrCodeView* m_qr;
    QLabel* m_manual;
    QWidget* m_listener;
    QLineEdit* m_code;
    AuthUi::BusyLargeButton* m_continue;
    std::shared_ptr<SignInHost> m_host;
    bool m_busy = false;
    bool m_focused = false;
};
