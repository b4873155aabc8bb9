#pragma once

#include "blocs/cash_up_bloc.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

// The difference notices that completed cash-ups owe their subscribers. They are kept in
// "owed_cashup_notices.json" in the store folder from the moment the cash-up is completed, and
// sent once the backend holds the cash-up, so that none is sent for a cash-up the backend refused
// and none is lost offline, by a crash or by a screen made again. A notice leaves the file when
// the backend took it.
namespace cashup_notices {

QString fileName();

// Stores the notices (one per subscriber; one already owed is not added twice) and returns once
// the file holds them; false when it could not be written.
bool owe(const std::vector<CashUpNotice>& notices);
std::vector<CashUpNotice> owed();

// Sends each owed notice whose cash-up the backend holds; the upload pass and a completion call it.
// Returns how many the backend took.
QCoro::Task<int> sendOwed();

} // namespace cashup_notices
