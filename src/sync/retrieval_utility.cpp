/*
 * Downloads records from the backend, either by looking up a named row in the sync tables and
 * awaiting its fetch, or through two checksum fetches written out here. Table downloads and
 * upserts are separate lookups, and the short named methods only supply the row name and any guid.
 * Going through fetchData adds a running flag per identifier and logs exceptions; the direct and
 * upsert paths do neither, so their exceptions reach the awaiting caller. The checksum fetches
 * both write to one box of CheckSum records, each with its own list of timestamp fields. At
 * program start a hook is also registered that runs the manager actions upsert.
 */
#include "sync/retrieval_utility.h"

#include "backend/http_utility.h"
#include "backend/sync_log.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/screen_context.h"
#include "models/company.h"
#include "models/site.h"
#include "models/user.h"
#include "sync/download_templates.h"

// These two identifiers are handled by name in fetchData and hasDownload, not looked up in the
// tables. fetchDirect and fetchAllDirect do not know them.
const QString RetrievalUtility::companyChecksumId = QStringLiteral("companyChecksum");
const QString RetrievalUtility::siteChecksumId = QStringLiteral("siteChecksum");

namespace {

// Pointers to the timestamp fields that belong to the company checksum. The same list picks the
// fields moved back by keepSameSecondSafe and is handed to the update of a held record, so a new
// company timestamp has to be added here to take part in either.
const std::vector<QDateTime CheckSumFields::*>& companyStamps()
{
    static const std::vector<QDateTime CheckSumFields::*> stamps {&CheckSumFields::products, &CheckSumFields::sites,
        &CheckSumFields::attributes, &CheckSumFields::attributeLines, &CheckSumFields::brands,
        &CheckSumFields::community, &CheckSumFields::categories, &CheckSumFields::images, &CheckSumFields::tags,
        &CheckSumFields::tenderTypes, &CheckSumFields::users, &CheckSumFields::userPermissions,
        &CheckSumFields::variants};
    return stamps;
}

// The site counterpart of companyStamps. The two lists share no field.
const std::vector<QDateTime CheckSumFields::*>& siteStamps()
{
    static const std::vector<QDateTime CheckSumFields::*> stamps {&CheckSumFields::baskets, &CheckSumFields::cashups,
        &CheckSumFields::movements, &CheckSumFields::stocktakes, &CheckSumFields::supplierOrders,
        &CheckSumFields::tenders, &CheckSumFields::onhand};
    return stamps;
}

QString textOrNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

// The backend's stamps as this till keeps them: one of the second just ending a second early, so a
// change made in that same second is still found by the next change pass.
void keepSameSecondSafe(CheckSum& record, const std::vector<QDateTime CheckSumFields::*>& stamps)
{
    // The record is changed in place, and only in the listed fields.
    for (QDateTime CheckSumFields::*stamp : stamps)
        record.*stamp = sync_detail::sameSecondSafe(record.*stamp);
}

} // namespace

// The running map starts empty and belongs to this object, so a fetch started through another
// RetrievalUtility built here is not seen by isRunning.
RetrievalUtility::RetrievalUtility(const SyncTables& tables)
    : m_tables(tables)
    , m_running(std::make_shared<std::map<QString, bool>>())
{ }

bool RetrievalUtility::isRunning(const QString& identifier) const
{
    // Looked up with find because operator[] would insert an entry, which a const query should not
    // do. An identifier never fetched counts as not running.
    const auto found = m_running->find(identifier);
    return found != m_running->end() && found->second;
}

bool RetrievalUtility::hasUpsert(const QString& member) const
{
    return m_tables.upsert(member) != nullptr;
}

bool RetrievalUtility::hasDownload(const QString& identifier) const
{
    return identifier == companyChecksumId || identifier == siteChecksumId || m_tables.download(identifier);
}

QCoro::Task<void> RetrievalUtility::fetchData(QString identifier, ScreenContext& context)
{
    // The coroutine holds its own share of the map. Once the awaited fetch resumes, only this
    // pointer and the identifier copy are used, so the flag can be cleared even if the object has
    // gone meanwhile.
    std::shared_ptr<std::map<QString, bool>> running = m_running;
    // A second call for the same identifier returns at once and does not wait for the first. With
    // "site" in progress, another "site" call ends here while "user" goes ahead. A first-time
    // identifier is inserted as false.
    if ((*running)[identifier]) {
        qCDebug(lcSync).noquote() << QStringLiteral("Fetch for %1 already running. Skipping...").arg(identifier);
        co_return;
    }
    (*running)[identifier] = true;
    // Everything after the flag is set runs inside this try, so a throwing fetch still reaches the
    // line that clears it. Otherwise the identifier would be skipped on every later call.
    try {
        if (identifier == companyChecksumId) {
            co_await fetchCompanyCheckSum(context);
        } else if (identifier == siteChecksumId) {
            co_await fetchSiteCheckSum(context);
        } else if (const DownloadRow* row = m_tables.download(identifier)) {
            co_await row->fetch(context);
        } else {
            qCDebug(lcSync).noquote() << QStringLiteral("Unknown identifier: %1").arg(identifier);
        }
    } catch (...) {
        qCDebug(lcSync).noquote()
            << QStringLiteral("Error fetching data for %1: %2").arg(identifier, errorText(std::current_exception()));
    }
    (*running)[identifier] = false;
}

QCoro::Task<void> RetrievalUtility::fetchDirect(QString identifier, ScreenContext& context)
{
    const DownloadRow* row = m_tables.download(identifier);
    if (!row) {
        qCDebug(lcSync).noquote() << QStringLiteral("Unknown identifier: %1").arg(identifier);
        co_return;
    }
    co_await row->fetch(context);
}

QCoro::Task<void> RetrievalUtility::fetchAllDirect(QString identifier, ScreenContext& context)
{
    const DownloadRow* row = m_tables.download(identifier);
    if (!row) {
        qCDebug(lcSync).noquote() << QStringLiteral("Unknown identifier: %1").arg(identifier);
        co_return;
    }
    // A row without a fetchAll falls back to its ordinary fetch.
    if (row->fetchAll)
        co_await row->fetchAll(context);
    else
        co_await row->fetch(context);
}

QCoro::Task<void> RetrievalUtility::fetchUsers(ScreenContext& context)
{
    // Not a coroutine itself: it passes on the task of fetchDirect. The context travels by
    // reference, so the caller must keep it alive until that task is done.
    return fetchDirect(QStringLiteral("user"), context);
}

QCoro::Task<void> RetrievalUtility::fetchSites(ScreenContext& context)
{
    return fetchDirect(QStringLiteral("site"), context);
}

QCoro::Task<void> RetrievalUtility::fetchTenderTypes(ScreenContext& context)
{
    return fetchDirect(QStringLiteral("tenderType"), context);
}

QCoro::Task<void> RetrievalUtility::fetchOnhand(ScreenContext& context)
{
    return fetchDirect(QStringLiteral("onhand"), context);
}

QCoro::Task<void> RetrievalUtility::fetchAllOnhand(ScreenContext& context)
{
    return fetchAllDirect(QStringLiteral("onhand"), context);
}

QCoro::Task<void> RetrievalUtility::fetchUpsert(QString member, ScreenContext& context, QStringList parameters)
{
    const UpsertRow* row = m_tables.upsert(member);
    if (!row) {
        qCDebug(lcSync).noquote() << QStringLiteral("Unknown download: %1").arg(member);
        co_return;
    }
    co_await row->fetch(context, std::move(parameters));
}

QCoro::Task<void> RetrievalUtility::fetchUpsertUserPermissions(ScreenContext& context, QString userGuid)
{
    QStringList parameters {userGuid};
    return fetchUpsert(QStringLiteral("fetchUpsertUserPermissions"), context, parameters);
}

QCoro::Task<void> RetrievalUtility::fetchUpsertPermissions(ScreenContext& context)
{
    return fetchUpsert(QStringLiteral("fetchUpsertPermissions"), context);
}

QCoro::Task<void> RetrievalUtility::fetchUpsertRoles(ScreenContext& context)
{
    return fetchUpsert(QStringLiteral("fetchUpsertRoles"), context);
}

QCoro::Task<void> RetrievalUtility::fetchUpsertRolesBuilt(ScreenContext& context, QString roleGuid)
{
    QStringList parameters {roleGuid};
    return fetchUpsert(QStringLiteral("fetchUpsertRolesBuilt"), context, parameters);
}

QCoro::Task<void> RetrievalUtility::fetchUpsertManagerActions(ScreenContext& context)
{
    return fetchUpsert(QStringLiteral("fetchUpsertManagerActions"), context);
}

QCoro::Task<void> RetrievalUtility::fetchUpsertGeneralSettings(ScreenContext& context)
{
    return fetchUpsert(QStringLiteral("fetchUpsertGeneralSettings"), context);
}

QCoro::Task<void> RetrievalUtility::fetchCompanyCheckSum(ScreenContext&)
{
    try {
        const ChecksumAccess& access = checksumAccess();
        const QString guid = sync_detail::companyGuidForQuery();
        HttpUtility http;
        const std::vector<std::shared_ptr<CheckSum>> downloaded = co_await http.getCompanyCheckSum(guid);
        Box* box = access.box();
        // The later of two local records with one cguid wins, as in every index of the downloads.
        std::map<QString, std::shared_ptr<CheckSum>> local;
        // Records without a cguid share the empty key, so a downloaded record without one is
        // matched to a held record without one.
        for (auto& record : box->valuesAs<CheckSum>())
            local[record->cguid.value_or(QString())] = record;
        QSet<QString> downloadedCguids;
        for (const auto& record : downloaded) {
            const QString cguid = record->cguid.value_or(QString());
            downloadedCguids.insert(cguid);
            const auto found = local.find(cguid);
            // Has to come before the create or update below, since both are given this record.
            keepSameSecondSafe(*record, companyStamps());
            qCDebug(lcSync).noquote() << textOrNull(record->cguid);
            qCDebug(lcSync).noquote() << (found == local.end() ? QStringLiteral("null")
                                                               : textOrNull(found->second->cguid));
            if (found == local.end()) {
                co_await access.create(record);
                qCDebug(lcSync).noquote()
                    << QStringLiteral("CheckSum in box: %1").arg(record->isInBox() ? "true" : "false");
            } else {
                co_await access.update(found->second, record, companyStamps(), true, false);
            }
        }
        qCDebug(lcSync).noquote() << box->length();
        qCDebug(lcSync).noquote() << downloaded.size();
        QList<BoxKey> gone;
        // The box is read again because records may have been created above. With A and B held and
        // B and C downloaded, B is updated, C is created and A is removed. A record without a
        // cguid or without a key is left alone.
        for (const auto& checkSum : box->valuesAs<CheckSum>()) {
            qCDebug(lcSync).noquote() << textOrNull(checkSum->cguid);
            if (checkSum->cguid && !downloadedCguids.contains(*checkSum->cguid) && checkSum->key())
                gone.append(*checkSum->key());
        }
        // Keys are collected first and deleted together after the walk.
        if (!gone.isEmpty())
            box->deleteAll(gone);
    } catch (...) {
        qCDebug(lcSync).noquote()
            << QStringLiteral("Error fetching company data: %1").arg(errorText(std::current_exception()));
    }
}

QCoro::Task<void> RetrievalUtility::fetchSiteCheckSum(ScreenContext&)
{
    try {
        const ChecksumAccess& access = checksumAccess();
        Box* box = access.box();
        const std::vector<std::shared_ptr<CheckSum>> locals = box->valuesAs<CheckSum>();
        // The first record in the box is taken whatever its cguid, unlike the company fetch, which
        // matches by cguid. This fetch also removes nothing.
        std::shared_ptr<CheckSum> local = locals.empty() ? nullptr : locals.front();
        const QString guid = sync_detail::siteGuidForQuery();
        HttpUtility http;
        const std::vector<std::shared_ptr<CheckSum>> downloaded = co_await http.getSiteCheckSum(guid);
        for (const auto& record : downloaded) {
            keepSameSecondSafe(*record, siteStamps());
            qCDebug(lcSync).noquote() << textOrNull(record->cguid);
            qCDebug(lcSync).noquote() << (local ? textOrNull(local->cguid) : QStringLiteral("null"));
            if (!local) {
                co_await access.create(record);
                qCDebug(lcSync).noquote()
                    << QStringLiteral("CheckSum in box: %1").arg(record->isInBox() ? "true" : "false");
            } else {
                // Passes the site list, where the company fetch passes its own, and the two flags
                // the other way round.
                co_await access.update(local, record, siteStamps(), false, true);
            }
        }
    } catch (...) {
        qCDebug(lcSync).noquote()
            << QStringLiteral("Error fetching site data: %1").arg(errorText(std::current_exception()));
    }
}

namespace {

// The manager grants the PIN check refreshes between its two backend checks are this download.
const bool s_managerActionsDownload = [] {
    // Runs during static initialisation. The lambda captures nothing, and the detached context and
    // the utility live in its coroutine frame until the download ends, so the screen reference
    // stays valid when the helper context has no screen of its own.
    setManagerActionsDownload([](HelperContext context) -> QCoro::Task<void> {
        DetachedScreenContext detached;
        ScreenContext& screen = context.screenContext() ? *context.screenContext() : detached;
        RetrievalUtility retrieval;
        co_await retrieval.fetchUpsertManagerActions(screen);
    });
    // The value only gives the initialiser something to return; the registration is the purpose.
    return true;
}();

} // namespace
