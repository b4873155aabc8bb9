#pragma once

#include <QString>
#include <functional>
#include <vector>

// One record of this till the backend does not have yet, as the Updates section lists it. Only a
// change to something the backend has can be given up (the next download brings the backend's
// version); a record the backend never had (a sale, a payment, a stock level, a product ...) is
// never given up here: it stays until it is uploaded, after an update too.
struct UnsentRecord
{
    QString kind;
    QString name;
    // Empty where nothing may be given up.
    std::function<void()> discard;
    // Read again at the moment of acting: the upload pass may have sent it since the list was drawn.
    std::function<bool()> stillUnsent;
};

// Every unsent record the install check counts (UpdateManageScreen::unsentCount), in a stable
// order: the trading and catalogue boxes, then users, settings, grants and locations.
std::vector<UnsentRecord> unsentRecords();
