#pragma once

#include <qcoro/qcorotask.h>

// The outside support chat. Only its sign-out is used; a failure is raised to the caller.
class SupportMessenger
{
public:
    virtual ~SupportMessenger() = default;
    virtual QCoro::Task<void> signOut() = 0;
};

// No support messenger is reachable from here: signing out has nothing to do.
class NoSupportMessenger : public SupportMessenger
{
public:
    QCoro::Task<void> signOut() override;
};

// The process's messenger.
SupportMessenger& supportMessenger();
// Replaces it (null: back to the default); tests use this.
void setSupportMessenger(SupportMessenger* messenger);
