#pragma once

#include "sync/sync_rows.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

class ScreenContext;

enum class UploadPassScope {
    everything,
    // The navigation bar's badge: every uploader but the card-terminal advices.
    withoutCardTerminalAdvices,
};

// The upload pass: every record changed on this till and not yet accepted by the backend, type by
// type in the order of the upload table. One pass runs at a time in the process: a call while
// another pass or uploader runs waits for it and then runs. A pass returns once the replies of
// the writes it started have been handled; it reports nothing and throws nothing.
class CloudSyncUtility
{
public:
    explicit CloudSyncUtility(const SyncTables& tables = syncTables());

    QCoro::Task<void> syncAllData(ScreenContext& context, UploadPassScope scope = UploadPassScope::everything);
    // Uploaders by name, in the given order, with the screen check between them.
    QCoro::Task<void> runUploaders(QStringList uploaders, ScreenContext& context);
    // Baskets, then their lines, then tenders (the pending-uploads screen).
    QCoro::Task<void> uploadBasketTendersAndLinesData(ScreenContext& context);

    static const QString passGate;

private:
    QCoro::Task<void> runRows(std::vector<const UploadRow*> rows, ScreenContext& context);

    const SyncTables& m_tables;
};
