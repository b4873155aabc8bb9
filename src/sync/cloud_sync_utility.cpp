#include "sync/cloud_sync_utility.h"

#include "backend/owner_guard.h"
#include "backend/sync_log.h"
#include "backend/write_journal.h"
#include "blocs/bloc.h"
#include "blocs/screen_context.h"
#include "sync/answered_inserts.h"
#include "sync/sync_gate.h"
#include "sync/upload_templates.h"

const QString CloudSyncUtility::passGate = QStringLiteral("upload pass");

CloudSyncUtility::CloudSyncUtility(const SyncTables& tables)
    : m_tables(tables)
{ }

QCoro::Task<void> CloudSyncUtility::syncAllData(ScreenContext& context, UploadPassScope scope)
{
    std::vector<const UploadRow*> rows;
    for (const UploadRow& row : m_tables.uploads) {
        if (scope == UploadPassScope::withoutCardTerminalAdvices && row.cardTerminalAdvice)
            continue;
        rows.push_back(&row);
    }
    co_await runRows(std::move(rows), context);
}

QCoro::Task<void> CloudSyncUtility::runUploaders(QStringList uploaders, ScreenContext& context)
{
    std::vector<const UploadRow*> rows;
    for (const QString& name : uploaders) {
        if (const UploadRow* row = m_tables.upload(name))
            rows.push_back(row);
    }
    co_await runRows(std::move(rows), context);
}

QCoro::Task<void> CloudSyncUtility::uploadBasketTendersAndLinesData(ScreenContext& context)
{
    QStringList uploaders {QStringLiteral("uploadBasketData"), QStringLiteral("uploadBasketLinesData"),
        QStringLiteral("uploadTenderData")};
    co_await runUploaders(uploaders, context);
}

QCoro::Task<void> CloudSyncUtility::runRows(std::vector<const UploadRow*> rows, ScreenContext& context)
{
    // A pass of a till that closed meanwhile stops: the next start's journal and records are not
    // this pass's to settle.
    const OwnerGuard services = OwnerGuard::ofServices();
    SyncGate::Hold turn = co_await SyncGate::enter(passGate);
    if (!services)
        co_return;
    UploadPass pass;
    // Every row looked at and no record written: nothing is left to send, so no insert can be in
    // doubt any more.
    bool everyRowFoundNothing = rows.size() == m_tables.uploads.size();
    const quint64 writesBefore = WriteJournal::lookups();
    for (const UploadRow* row : rows) {
        try {
            co_await row->run(context, pass);
        } catch (...) {
            everyRowFoundNothing = false;
            qCDebug(lcSync).noquote()
                << QStringLiteral("%1 failed: %2").arg(row->uploader, errorText(std::current_exception()));
        }
        if (!services || !context.isShown()) {
            everyRowFoundNothing = false;
            break;
        }
    }
    // Writes already started still complete; the pass ends with their replies.
    co_await pass.finish();
    if (!services)
        co_return;
    // Records held back (open in an editor, in flight for another pass) are not settled: they may
    // still go as inserts, so the doubt over every insert stays until a pass finds them sent.
    if (everyRowFoundNothing && WriteJournal::lookups() == writesBefore && pass.heldBack() == 0
        && UploadPass::inFlightCount() == 0)
        writeJournal().everyInsertSettled();
    // A run stopped between storing an answer and clearing its mark leaves marks nothing else clears.
    co_await settleAnsweredInserts();
}
