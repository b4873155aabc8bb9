#pragma once

#include "resources/utils/sync_rows.h"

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
