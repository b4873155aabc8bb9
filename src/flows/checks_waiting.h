#pragma once

#include "blocs/helper_context.h"

#include <QString>

// What waits for a person to check: owed stock levels and customer balances that no read could
// settle, and owed files that could not be read. Counted from the services now.
struct ChecksWaiting
{
    int stock = 0;
    int balances = 0;
    // An owed file was kept aside unread: what it held may be owed anywhere.
    bool unreadableFile = false;

    bool any() const { return stock > 0 || balances > 0 || unreadableFile; }
};
ChecksWaiting checksWaiting();

// Only a manager ("Manager Actions") answers a check: the answer decides whether a change is sent
// to the cloud again.
bool mayAnswerChecks(HelperContext context);

inline const QString checksWaitingTitle = QStringLiteral("To Check");
// The notice of what waits, worded for who reads it: a manager is told where to answer, anyone
// else who answers. Empty when nothing waits.
QString checksWaitingNotice(const ChecksWaiting& waiting, bool mayAnswer);
