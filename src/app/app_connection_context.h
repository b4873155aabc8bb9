#pragma once

#include "backend/connection_context.h"

#include <memory>

class QWidget;
class ScreenContext;

// The health check's view of the application, for a check started from a screen.
class AppConnectionContext : public ConnectionContext
{
public:
    explicit AppConnectionContext(std::shared_ptr<ScreenContext> screen);

    bool isScreenShown() const override;
    QCoro::Task<void> updateConnectionOnline() override;
    QCoro::Task<void> updateConnectionOffline() override;
    QCoro::Task<void> syncAllData() override;
    bool hasStoredUsers() const override;
    std::optional<SessionUser> signedInUser() const override;
    SupportMessenger& supportMessenger() override;
    void showInvalidSessionModal() override;

private:
    std::shared_ptr<ScreenContext> m_screen;
};

// How a list screen's refresh begins: the health check from the screen, then a pause of `pauseMs`
// so that the list it opened with is seen first. False when the screen closed meanwhile.
QCoro::Task<bool> checkConnectionThenPause(QWidget* screen, int pauseMs);
