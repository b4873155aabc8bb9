#pragma once

#include "sync/sync_rows.h"

#include <QString>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

class ScreenContext;

// Every download of backend records into the local boxes, walking the download tables. Made per
// screen state (its running flags live as long as it does); every routine takes the screen
// context of its caller and never passes an error on: each ends with at most one log line.
class RetrievalUtility
{
public:
    explicit RetrievalUtility(const SyncTables& tables = syncTables());

    // Runs the download of the identifier ("product", "user", "companyChecksum", …). A second
    // call for an identifier that is still running on this instance is skipped at once.
    QCoro::Task<void> fetchData(QString identifier, ScreenContext& context);
    bool isRunning(const QString& identifier) const;

    // The backend's change stamps into the local checksum records (the sign-in flows call these).
    QCoro::Task<void> fetchCompanyCheckSum(ScreenContext& context);
    QCoro::Task<void> fetchSiteCheckSum(ScreenContext& context);

    // A download of the table without the dispatcher's guard: its change pass (or whole list for
    // the full-list rows), or its full list. An identifier without a row logs and does nothing.
    QCoro::Task<void> fetchDirect(QString identifier, ScreenContext& context);
    QCoro::Task<void> fetchAllDirect(QString identifier, ScreenContext& context);

    QCoro::Task<void> fetchUsers(ScreenContext& context);
    QCoro::Task<void> fetchSites(ScreenContext& context);
    QCoro::Task<void> fetchTenderTypes(ScreenContext& context);
    // The site's stock on hand, called directly by the screens that change it (no guard).
    QCoro::Task<void> fetchOnhand(ScreenContext& context);
    QCoro::Task<void> fetchAllOnhand(ScreenContext& context);

    // An upsert member by name ("fetchUpsertBarcodes"), with its parameters.
    QCoro::Task<void> fetchUpsert(QString member, ScreenContext& context, QStringList parameters = {});
    bool hasUpsert(const QString& member) const;
    bool hasDownload(const QString& identifier) const;

    QCoro::Task<void> fetchUpsertUserPermissions(ScreenContext& context, QString userGuid);
    QCoro::Task<void> fetchUpsertPermissions(ScreenContext& context);
    QCoro::Task<void> fetchUpsertRoles(ScreenContext& context);
    QCoro::Task<void> fetchUpsertRolesBuilt(ScreenContext& context, QString roleGuid);
    QCoro::Task<void> fetchUpsertManagerActions(ScreenContext& context);
    QCoro::Task<void> fetchUpsertGeneralSettings(ScreenContext& context);

    static const QString companyChecksumId;
    static const QString siteChecksumId;

private:
    const SyncTables& m_tables;
    // Shared with running routines, so a flag is cleared even when the screen state has gone.
    std::shared_ptr<std::map<QString, bool>> m_running;
};
