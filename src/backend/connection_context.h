#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class SupportMessenger;

// The signed-in user, as far as the session check needs it.
struct SessionUser
{
    std::optional<QString> guid;
    bool technician = false;
};

// What the health check needs from the screen that started it and from the services. The UI
// gives one per check, held for as long as the check runs.
class ConnectionContext
{
public:
    virtual ~ConnectionContext() = default;

    // False once the screen that started the check is gone.
    virtual bool isScreenShown() const = 0;

    // The local configuration's online flag (saved, listeners notified).
    virtual QCoro::Task<void> updateConnectionOnline() = 0;
    virtual QCoro::Task<void> updateConnectionOffline() = 0;

    // The upload pass of everything not yet sent.
    virtual QCoro::Task<void> syncAllData() = 0;

    virtual bool hasStoredUsers() const = 0;
    // The first user marked signed in, if any.
    virtual std::optional<SessionUser> signedInUser() const = 0;

    virtual SupportMessenger& supportMessenger() = 0;
    // Shows the invalid-session dialog and returns at once.
    virtual void showInvalidSessionModal() = 0;
};
