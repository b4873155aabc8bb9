#pragma once

#include "components/slide_up_modal.h"

#include "screens/auth/auth_widgets.h"

#include <memory>

class QVBoxLayout;
class SignInHost;
namespace AuthUi {
class BusyLargeButton;
}

// "Choose Location": marks the chosen site signed in at once; "Continue" finishes the sign-in
// (health check, checksums, roles and permissions, then "/onboarding" or "/loading"). Also the
// last step of store switching.
class SiteSelectionScreen : public AuthModalCard
{
    Q_OBJECT

public:
    // `beneath` says what the route of the completion does with the screen under the picker.
    explicit SiteSelectionScreen(ScreenBeneath beneath = ScreenBeneath::stays, QWidget* parent = nullptr);

    void choose(int row);
    void pressContinue();
    bool isBusy() const { return m_busy; }

private:
    void rebuild();
    void setBusy(bool busy);

    QVBoxLayout* m_rows;
    AuthUi::BusyLargeButton* m_continue;
    std::shared_ptr<SignInHost> m_host;
    bool m_busy = false;
};
