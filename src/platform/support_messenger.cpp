#include "platform/support_messenger.h"

QCoro::Task<void> NoSupportMessenger::signOut()
{
    co_return;
}

SupportMessenger& supportMessenger()
{
    static NoSupportMessenger messenger;
    return messenger;
}
