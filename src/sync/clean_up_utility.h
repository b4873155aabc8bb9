#pragma once

#include "sync/sync_rows.h"

#include <qcoro/qcorotask.h>

class ScreenContext;

// Removes from the local store what earlier use left unfinished, walking the clean-up table. Local
// only: nothing is sent or logged. Errors (a box that is not open) go to the caller.
class CleanUpUtility
{
public:
    explicit CleanUpUtility(const SyncTables& tables = syncTables());

    // Every operation of the table in order, stopping silently once the screen is gone.
    QCoro::Task<void> cleanAll(ScreenContext& context);
    // One operation by name ("cleanBaskets", "cleanInvalidTenders"); nothing when it has no row.
    QCoro::Task<void> clean(QString operation, ScreenContext& context);
    QCoro::Task<void> cleanInvalidTenders(ScreenContext& context);
    QCoro::Task<void> cleanUsers(ScreenContext& context);
    QCoro::Task<void> cleanSites(ScreenContext& context);

private:
    const SyncTables& m_tables;
};

// The tender clean-up: the tenders of a basket that never became a sale (0, 1 open, 2 parked) that
// together stand for no money, such as a payment and its reversal. A card tender stays as the
// record of what the terminal did, and a tender never uploaded stays as the only record of it; a
// basket with any money standing (a card approval, cash in the drawer) keeps all its tenders. What
// goes is deleted at the backend too. Start-up settles interrupted payments before this runs. A
// year's tenders are read a slice per event-loop turn; a basket the till writes to meanwhile, or
// pays on, keeps its tenders.
QCoro::Task<void> removeInvalidTenders();

// Whether a card approval is held in the store (its Final or Reverse not yet decided): the
// start-up settles them first, and one still held then may belong to any open basket, so that
// none of them is removed.
bool cardApprovalHeld();
