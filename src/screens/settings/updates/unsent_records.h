#pragma once

#include <QString>
#include <functional>
#include <vector>

// One record of this till the backend does not have yet, as the Updates section lists it, with
// the way to give it up. A discarded record the backend never had leaves this till; a change to
// a record the backend has is dropped, and the next download brings the backend's version.
struct UnsentRecord
{
    QString kind;
    QString name;
    std::function<void()> discard;
};

// Every unsent record the install check counts (UpdateManageScreen::unsentCount), in a stable
// order: the trading and catalogue boxes, then users, settings, grants and locations.
std::vector<UnsentRecord> unsentRecords();
