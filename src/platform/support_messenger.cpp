/*
 * Holds one process-wide pointer and, while it is null, hands out a do-nothing messenger built on
 * first use. The pointer is not owned, so a replacement must outlive its use.
 */
#include "platform/support_messenger.h"

QCoro::Task<void> NoSupportMessenger::signOut()
{
    co_return;
}

namespace {
SupportMessenger* g_supportMessenger = nullptr;
}

SupportMessenger& supportMessenger()
{
    static NoSupportMessenger messenger;
    return g_supportMessenger ? *g_supportMessenger : messenger;
}

void setSupportMessenger(SupportMessenger* messenger)
{
    g_supportMessenger = messenger;
}
