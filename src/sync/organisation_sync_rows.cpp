/*
 * Registers how users, sites, grants, permissions, roles and settings are downloaded and sent
 * again, and how unusable records are cleaned up. The one public function installs the access to
 * the checksum record and then appends rows to the shared tables. A row joins a store box to
 * functions of a service; adding it runs none of them, and the services are looked up when a row
 * is used. The clean-up of baskets is the most involved part: it reads key indexes kept by the
 * services where they fit the open store, and marks what the backend may still hold instead of
 * removing it.
 */
#include "sync/sync_rows.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "backend/write_journal.h"
#include "blocs/basket_bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/permission_bloc.h"
#include "blocs/role_bloc.h"
#include "blocs/role_built_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/tender_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/general_setting.h"
#include "models/permission.h"
#include "models/receipt_line.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "store/local_store.h"
#include "store/store.h"
#include "sync/clean_up_templates.h"
#include "sync/clean_up_utility.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

namespace {

// Builds the update from a choice of stamps: with just the users' stamp chosen, users carries a
// value and the other dates stay invalid. The two guids are taken over on request and are empty
// otherwise. A new stamp in the checksum fields needs its own line in the list below, or choosing
// it would have no effect.
CheckSumUpdate checkSumUpdateOf(
    const CheckSum& from, const std::vector<QDateTime CheckSumFields::*>& stamps, bool takeCguid, bool takeSguid)
{
    // Only the named stamps go into the update; the others stay empty and so keep the local value.
    CheckSum picked;
    for (QDateTime CheckSumFields::*stamp : stamps)
        picked.*stamp = from.*stamp;
    CheckSumUpdate update {.cguid = takeCguid ? from.cguid : std::nullopt,
        .sguid = takeSguid ? from.sguid : std::nullopt,
        .products = picked.products,
        .sites = picked.sites,
        .community = picked.community,
        .users = picked.users,
        .categories = picked.categories,
        .brands = picked.brands,
        .tenderTypes = picked.tenderTypes,
        .baskets = picked.baskets,
        .tags = picked.tags,
        .attributes = picked.attributes,
        .cashups = picked.cashups,
        .images = picked.images,
        .movements = picked.movements,
        .stocktakes = picked.stocktakes,
        .supplierOrders = picked.supplierOrders,
        .userPermissions = picked.userPermissions,
        .variants = picked.variants,
        .tenders = picked.tenders,
        .attributeLines = picked.attributeLines,
        .onhand = picked.onhand};
    return update;
}

// Gives the download code a way to the checksum record without naming the service there. The
// service is fetched anew at each call, so it need not exist yet when the access is made.
ChecksumAccess checkSumBlocAccess()
{
    ChecksumAccess access;
    access.create = [](std::shared_ptr<CheckSum> record) { return service<CheckSumBloc>().createCheckSum(record); };
    // Starts the update and returns without waiting for it, which suits a caller that sets the
    // stamp as its last act. The update function below returns its task instead, so its caller can
    // await the end.
    access.setStamp = [](std::shared_ptr<CheckSum> local, QDateTime CheckSumFields::*stamp, QDateTime value) {
        CheckSum from;
        from.*stamp = std::move(value);
        runDetached(service<CheckSumBloc>().updateCheckSum(local, checkSumUpdateOf(from, {stamp}, false, false)),
            QStringLiteral("Checksum update"));
    };
    access.update = [](std::shared_ptr<CheckSum> local, std::shared_ptr<CheckSum> downloaded,
                        std::vector<QDateTime CheckSumFields::*> stamps, bool takeCguid, bool takeSguid) {
        return service<CheckSumBloc>().updateCheckSum(
            local, checkSumUpdateOf(*downloaded, stamps, takeCguid, takeSguid));
    };
    return access;
}

// Identifies a grant by what it grants and not by its own guid: user u1 with permission p7 gives
// "u1_p7". A download of the same pair therefore updates the held grant, even if the two records
// have different guids.
QString grantKey(const UserPermission& grant)
{
    return grant.userGuid.value_or(QString()) + QLatin1Char('_') + grant.permissionGuid.value_or(QString());
}

// Replaces the local holders of "Manager Actions" by the backend's list. Nothing is deleted before
// the reply has arrived.
QCoro::Task<void> fetchManagerActions(ScreenContext&, QStringList)
{
    try {
        const std::shared_ptr<Site> site = currentSite();
        HttpUtility http;
        const std::vector<boost::json::object> items
            = co_await http.getManagerActionsUserPermissions(guidOr0000(site->cguid));
        // The boxes are fetched after the reply has come, so no box pointer is held across that
        // wait.
        Box* permissions = localStore().box(QStringLiteral("permissionBox"));
        Box* grants = localStore().box(QStringLiteral("userPermissionBox"));
        // The name is the sole link to this permission, so the permission records must be in their
        // box first. The loading steps see to that by fetching permissions as step 2 and running
        // this as step 4.
        std::optional<QString> managerActions;
        for (const auto& permission : permissions->valuesAs<Permission>()) {
            if (permission->name == QStringLiteral("Manager Actions")) {
                managerActions = permission->guid;
                break;
            }
        }
        UserPermissionBloc& bloc = service<UserPermissionBloc>();
        // Grants saved here and not yet sent are newer than the backend's list.
        QList<BoxKey> gone;
        for (const auto& grant : grants->valuesAs<UserPermission>()) {
            // Keys are gathered first and deleted after the walk, so the box does not change while
            // it is being read. A grant without a box key is passed over, since deletion goes by
            // key.
            if (grant->permissionGuid == managerActions && grant->key()
                && !bloc.hasPendingUserPermissions(grant->userGuid.value_or(QString())))
                gone.append(*grant->key());
        }
        grants->deleteAll(gone);
        for (int i = 0; i < gone.size(); ++i)
            qCDebug(lcSync).noquote() << "Deleted manager actions user permission";
        for (const boost::json::object& item : items) {
            const auto* uguid = item.if_contains("uguid");
            const auto* pguid = item.if_contains("pguid");
            // Ends the run through the catch below: grants created for earlier items stay, and
            // later items are not looked at.
            if (!uguid || !uguid->is_string() || !pguid || !pguid->is_string())
                throw std::runtime_error("A manager action without uguid or pguid.");
            const QString userGuid = QString::fromUtf8(uguid->get_string().c_str());
            // The same test as in the deletion above. A user with unsent grants had none removed
            // there, so creating the backend's ones here would mix the two lists.
            if (bloc.hasPendingUserPermissions(userGuid))
                continue;
            co_await bloc.createUserPermissionEditor(userGuid, QString::fromUtf8(pguid->get_string().c_str()));
        }
    } catch (...) {
        sync_detail::logErrorLine(QStringLiteral("manager actions user permission"), std::current_exception());
    }
}

// The service finds and sends the records and returns how many it sent; the log stays quiet when
// there were none. The context and the pass are there for the signature that an upload row
// expects, as in the functions that follow.
QCoro::Task<void> resendPendingUsers(ScreenContext&, UploadPass&)
{
    const int sent = co_await service<UserBloc>().resendPendingUsers();
    if (sent > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("Users sent again: %1").arg(sent);
}

QCoro::Task<void> resendPendingSettings(ScreenContext&, UploadPass&)
{
    const int sent = co_await service<GeneralSettingBloc>().resendPendingGeneralSettings();
    if (sent > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("General settings sent again: %1").arg(sent);
}

QCoro::Task<void> resendPendingSiteDeletes(ScreenContext&, UploadPass&)
{
    const int sent = co_await service<SiteBloc>().resendPendingSiteDeletes();
    if (sent > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("Site deletes sent again: %1").arg(sent);
}

QCoro::Task<void> uploadPendingCompanies(ScreenContext&, UploadPass&)
{
    const int sent = co_await service<CompanyBloc>().resendPendingCompanies();
    if (sent > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("Companies sent again: %1").arg(sent);
}

QCoro::Task<void> uploadPendingSites(ScreenContext&, UploadPass&)
{
    const int sent = co_await service<SiteBloc>().resendPendingSites();
    if (sent > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("Sites sent again: %1").arg(sent);
}

// The service's result counts users and not single grants, which is why the log line is worded
// that way.
QCoro::Task<void> resendPendingGrants(ScreenContext&, UploadPass&)
{
    const int sent = co_await service<UserPermissionBloc>().resendPendingUserPermissions();
    if (sent > 0)
        qCDebug(lcSync).noquote() << QStringLiteral("Grants sent again for %1 users").arg(sent);
}

void addOrganisationDownloads(SyncTables& tables)
{
    // A user changed here (a PIN set offline) keeps its change until the upload pass has sent it:
    // the backend's copy does not hold it yet. Sites are never changed on the till, so the
    // backend's copy wins.
    tables.downloads.push_back(fullListRow<User>({.identifier = "user",
        .thing = "user",
        .read = ReadId::users,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("userBox"),
            .create = [](auto user) { return service<UserBloc>().createUser(user); },
            .update = [](std::shared_ptr<User> held, std::shared_ptr<User> user) -> QCoro::Task<void> {
                // The device's own state of the user is not the backend's to change.
                const bool technician = held->technician;
                // Both flags are read before the update and put back after it, so the held user
                // ends with the values it had, whatever the service call does to them.
                const std::optional<bool> signedIn = held->isSignedIn;
                // The service takes plain values, so a missing text arrives as empty text and a
                // missing live flag as false. A user the backend sends without that flag is thus
                // treated as not live.
                co_await service<UserBloc>().updateUserFromDB(held, user->fname.value_or(QString()),
                    user->sname.value_or(QString()), user->email.value_or(QString()),
                    user->password.plain().value_or(QString()), user->pin.plain().value_or(QString()),
                    user->live.value_or(false));
                held->technician = technician;
                held->isSignedIn = signedIn;
            },
            // isUploaded says the backend has the user at all; isSynced that it has this version.
            .pending = [](const User& user) { return !user.isSynced; },
            .addedLine = "User in box: "}}));

    tables.downloads.push_back(fullListRow<Site>({.identifier = "site",
        .thing = "site",
        .read = ReadId::sites,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("siteBox"),
            .create = [](auto site) { return service<SiteBloc>().createSite(site); },
            .update = [](std::shared_ptr<Site> held, std::shared_ptr<Site> site) -> QCoro::Task<void> {
                // Of the device's own state a site has just this flag to carry across the update.
                const std::optional<bool> signedIn = held->isSignedIn;
                // Missing texts become empty and a missing live number becomes 0, while the
                // deletion date is passed on as it came. An invalid date is therefore handed over
                // as such.
                co_await service<SiteBloc>().updateSiteFromDB(held, site->name.value_or(QString()),
                    site->live.value_or(0), site->address1.value_or(QString()), site->address2.value_or(QString()),
                    site->address3.value_or(QString()), site->city.value_or(QString()),
                    site->states.value_or(QString()), site->zip.value_or(QString()),
                    site->countryCode.value_or(QString()), site->deletedAt);
                held->isSignedIn = signedIn;
            },
            // A location changed here keeps its change until the upload pass has sent it.
            .pending = [](const Site& site) { return site.pendingUpload.value_or(false); },
            .addedLine = "Site in box: ",
            .logsMatches = true}}));
}

// The member names are the ones the loading steps use for their lookup, so renaming one here turns
// its step into a missing one. The row for built roles has no loading step; it is for callers that
// ask for it by name and supply its parameters.
void addOrganisationUpserts(SyncTables& tables)
{
    // The scope takes its value from the caller: the loading step passes the guid of the signed-in
    // user. Unsent changes are recorded per user and not on the grant, so the row turns downloaded
    // grants away before the merge instead of testing the held record. With a pending change for
    // u1, the reply's grants of u1 are skipped and those of u2 are merged.
    tables.upserts.push_back(upsertRow<UserPermission>({.member = "fetchUpsertUserPermissions",
        .thing = "user permission",
        .read = ReadId::userPermissions,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("userPermissionBox"),
            .key = grantKey,
            .create = [](auto grant) { return service<UserPermissionBloc>().createUserPermission(grant); },
            .update =
                [](auto held, auto grant) {
                    return service<UserPermissionBloc>().updateUserPermissionFromDB(
                        held, grant->userGuid, grant->permissionGuid, grant->createdAt, grant->updatedAt);
                },
            .addedLine = "UserPermission in box: ",
            // A user whose grants were saved here and are not sent yet keeps them as saved.
            .admits =
                [](const UserPermission& grant) {
                    return !service<UserPermissionBloc>().hasPendingUserPermissions(grant.userGuid.value_or(QString()));
                }}}));

    // Needs no company, site or parameter, and names no rule for deletion. The manager actions
    // below rely on the names stored by this row.
    tables.upserts.push_back(upsertRow<Permission>({.member = "fetchUpsertPermissions",
        .thing = "permission",
        .read = ReadId::permissions,
        .scope = DownloadScope::none,
        .merge = {.box = storeBox("permissionBox"),
            .create = [](auto permission) { return service<PermissionBloc>().createPermission(permission); },
            .update =
                [](auto held, auto permission) {
                    return service<PermissionBloc>().updatePermissionFromDB(
                        held, permission->name, permission->live, permission->createdAt, permission->updatedAt);
                },
            .addedLine = "Permission in box: "}}));

    // Asked for by site. A role the backend marks as deleted is first updated like the others and
    // then taken out of the box in the deletion part of the merge, where its guid is logged.
    tables.upserts.push_back(upsertRow<Role>({.member = "fetchUpsertRoles",
        .thing = "role",
        .read = ReadId::roles,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("roleBox"),
            .create = [](auto role) { return service<RoleBloc>().createRole(role); },
            .update =
                [](auto held, auto role) {
                    return service<RoleBloc>().updateRoleFromDB(
                        held, role->sguid, role->name, role->live, role->createdAt, role->updatedAt);
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Role in box: ",
            .deletedLine = "Deleted role: "}}));

    // Its scope is the caller's parameters, unlike the roles themselves, which go by site. The
    // permission and role guids are among the fields updated, so a held entry can be moved to
    // another role or permission by a download.
    tables.upserts.push_back(upsertRow<RoleBuilt>({.member = "fetchUpsertRolesBuilt",
        .thing = "role built",
        .read = ReadId::rolesBuilt,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("roleBuiltBox"),
            .create = [](auto built) { return service<RoleBuiltBloc>().createRoleBuilt(built); },
            .update =
                [](auto held, auto built) {
                    return service<RoleBuiltBloc>().updateRoleBuiltFromDB(held, built->name, built->permissionGuid,
                        built->roleGuid, built->sguid, built->live, built->createdAt, built->updatedAt);
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "RoleBuilt in box: ",
            .deletedLine = "Deleted roleBuilt: "}}));

    // A setting changed on the till and not yet accepted is re-sent by its service; until then
    // the download leaves it alone.
    tables.upserts.push_back(upsertRow<GeneralSetting>({.member = "fetchUpsertGeneralSettings",
        .thing = "general settings",
        .read = ReadId::generalSettings,
        .scope = DownloadScope::companyAndSite,
        .merge = {.box = storeBox("generalSettingBox"),
            .create = [](auto setting) { return service<GeneralSettingBloc>().createGeneralSettingFromDB(setting); },
            .update =
                [](auto held, auto setting) {
                    // The guid is handed over with the values here, which the updates of roles and
                    // permissions do not do.
                    return service<GeneralSettingBloc>().updateGeneralSettingFromDB(
                        held, setting->guid, setting->cguid, setting->sguid, setting->setting, setting->value);
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "General Setting in box: ",
            .deletedLine = "Deleted general setting: "}}));

    // Entered by hand and not through the row template, because it replaces the holders of one
    // permission as a whole and does its own deletion, which the common merge by key does not
    // cover.
    tables.upserts.push_back(UpsertRow {"fetchUpsertManagerActions", fetchManagerActions});
}

// The rows stand in another order than their numbers. Read by number they are companies 16.05,
// sites 16.1, users 16.2, settings 16.4, grants 17 and site deletes 17.5. A new row should be
// placed by what it depends on: grants come after users for that reason.
void addOrganisationUploads(SyncTables& tables)
{
    // After every record type of the pass: users and settings whose write-through did not get
    // through, then a user's grants (which need the user on the backend).
    tables.uploads.push_back(UploadRow {"uploadUserData", 16.2, false, resendPendingUsers});
    tables.uploads.push_back(UploadRow {"uploadGeneralSettingData", 16.4, false, resendPendingSettings});
    tables.uploads.push_back(UploadRow {"uploadUserPermissionData", 17, false, resendPendingGrants});
    tables.uploads.push_back(UploadRow {"uploadSiteDeletes", 17.5, false, resendPendingSiteDeletes});
    tables.uploads.push_back(UploadRow {"uploadSiteData", 16.1, false, uploadPendingSites});
    tables.uploads.push_back(UploadRow {"uploadCompanyData", 16.05, false, uploadPendingCompanies});
}

namespace {

// Keys read from an index the service keeps over that box; empty without one.
template<class Bloc>
std::optional<std::vector<BoxKey>> keysFromServiceIndex(
    const QString& boxName, Box* (Bloc::*boxOf)() const, const std::function<std::vector<BoxKey>(const Bloc&)>& read)
{
    try {
        ServiceRegistry& registry = ServiceRegistry::current();
        // No value and an empty list mean different things: the first says that there is no index
        // to ask, the second that the index knows of no such record.
        if (!registry.has<Bloc>())
            return std::nullopt;
        const Bloc& bloc = registry.get<Bloc>();
        // The keys are good only for the box they were taken from. A service still bound to the
        // box of another store would name records that have nothing to do with the open one.
        if ((bloc.*boxOf)() != localStore().box(boxName))
            return std::nullopt;
        // The reader runs inside the try as well, so a logic error thrown by it also counts as
        // having no index.
        return read(bloc);
    } catch (const std::logic_error&) {
        // No services (a tool or a test over the boxes alone): the box is walked.
        return std::nullopt;
    }
}

// A question about the service's index over that box; `otherwise` when there is no such index
// (no service, or one bound to another box).
template<class Bloc>
bool askServiceIndex(
    const QString& boxName, Box* (Bloc::*boxOf)() const, bool (Bloc::*question)() const, bool otherwise)
{
    // The caller chooses the answer for the case without an index, because the harmless one
    // depends on the question: "is it made" and "is it being made" need opposite answers if nobody
    // is to wait for an index that will not come.
    try {
        ServiceRegistry& registry = ServiceRegistry::current();
        if (!registry.has<Bloc>())
            return otherwise;
        const Bloc& bloc = registry.get<Bloc>();
        return (bloc.*boxOf)() == localStore().box(boxName) ? (bloc.*question)() : otherwise;
    } catch (const std::logic_error&) {
        return otherwise;
    }
}

// Whether the backend may hold the record: it accepted it once, or a write of it is in doubt.
template<class T> bool backendMayHold(const T& record, const QString& path)
{
    // One sign is enough. A line without a creation date and not marked as uploaded still counts
    // if the journal has its path and guid marked. Without a guid the journal is not asked, as its
    // marks go by path and guid.
    return record.createdAt.isValid() || record.isUploaded
        || (record.guid && !record.guid->isEmpty() && writeJournal().isMarked(path, *record.guid));
}

// A basket that never became a sale goes at the start, but what of it the backend may hold (a
// stored sale taken up again, a line whose write is in doubt) is deleted there first: it stays
// marked deleted for the upload pass's deletes, which take it out once the backend has let it
// go. One marked deleted already waits for them as it is.
template<class T> std::function<bool(const std::shared_ptr<Record>&)> retiredForTheBackend(const char* path)
{
    // The function answers true for a record that has to stay in the box, marked as deleted, and
    // false for one that may go at once. The path is copied into it as text, so it does not depend
    // on the pointer passed in.
    return [path = QString::fromLatin1(path)](const std::shared_ptr<Record>& record) {
        auto* typed = dynamic_cast<T*>(record.get());
        if (!typed)
            return false;
        // Answered before the dates are set, so a record met again at a later start keeps its
        // first deletion date and is not saved again.
        if (typed->deletedAt.isValid())
            return true;
        if (!backendMayHold(*typed, path))
            return false;
        // Read once, so the deletion and the update carry the same moment. The record is saved
        // here, before the answer is given, so the mark is stored by the time the clean-up goes
        // on.
        const QDateTime now = QDateTime::currentDateTime();
        typed->deletedAt = now;
        typed->updatedAt = now;
        typed->save();
        return true;
    };
}

// Ties lines to their basket by the basket guid and adds three things to the plain link: the
// marking for the backend, the keys from the basket service's index, and the means to wait for
// that index.
CleanUpLink basketLinesLink()
{
    CleanUpLink link = cleanUpLink<BasketLine, &BasketLine::basketGuid>("basketLineBox");
    link.retires = retiredForTheBackend<BasketLine>("/basketlines");
    // The inner function holds the guid by reference. That works because the reader is called
    // before keysFromServiceIndex returns and is not stored anywhere.
    link.childKeys = [](const QString& guid) {
        return keysFromServiceIndex<BasketBloc>(QStringLiteral("basketLineBox"), &BasketBloc::basketLineBox,
            [&guid](const BasketBloc& bloc) { return bloc.lineKeysOf(guid); });
    };
    // Without a service this says made and the next one says not being made, so there is nothing
    // to wait for; asking for the keys then gives no value.
    link.childIndexIsMade = [] {
        return askServiceIndex(
            QStringLiteral("basketLineBox"), &BasketBloc::basketLineBox, &BasketBloc::lineLookupIsMade, true);
    };
    link.childIndexIsBeingMade = [] {
        return askServiceIndex(
            QStringLiteral("basketLineBox"), &BasketBloc::basketLineBox, &BasketBloc::lineLookupIsBeingMade, false);
    };
    // The store may close during the wait, so its generation is read before and compared after.
    // Here the answer without an index is false and not true, since the caller wants to know
    // whether there is now an index to use.
    link.whenChildIndexMade = []() -> QCoro::Task<bool> {
        const unsigned long long store = localStoreGeneration();
        co_await service<BasketBloc>().whenLineLookupMade();
        co_return store == localStoreGeneration()
            && askServiceIndex(
                QStringLiteral("basketLineBox"), &BasketBloc::basketLineBox, &BasketBloc::lineLookupIsMade, false);
    };
    return link;
}

// Follows the link for lines but has no marking for the backend and no function to wait for the
// index. The basket row uses it to decide whether a basket stays, not to remove the tenders.
CleanUpLink basketTendersLink()
{
    CleanUpLink link = cleanUpLink<Tender, &Tender::basketGuid>("tenderBox");
    link.childKeys = [](const QString& guid) {
        return keysFromServiceIndex<TenderBloc>(
            QStringLiteral("tenderBox"), &TenderBloc::tenderBox, [&guid](const TenderBloc& bloc) {
                std::vector<BoxKey> keys;
                for (const auto& tender : bloc.tendersOf(guid)) {
                    // The service gives the tenders themselves and not their keys. One without a
                    // box key is left out, as there is no key to return for it.
                    if (tender->key())
                        keys.push_back(*tender->key());
                }
                return keys;
            });
    };
    link.childIndexIsMade = [] {
        return askServiceIndex(
            QStringLiteral("tenderBox"), &TenderBloc::tenderBox, &TenderBloc::tenderLookupIsMade, true);
    };
    link.childIndexIsBeingMade = [] {
        return askServiceIndex(
            QStringLiteral("tenderBox"), &TenderBloc::tenderBox, &TenderBloc::tenderLookupIsBeingMade, false);
    };
    return link;
}

// The open baskets (0, 1) from the baskets-by-status lookup: the sales history is not walked.
std::optional<std::vector<BoxKey>> openBasketKeys()
{
    return keysFromServiceIndex<BasketBloc>(
        QStringLiteral("basketBox"), &BasketBloc::basketBox, [](const BasketBloc& bloc) {
            std::vector<BoxKey> keys = bloc.keysWithStatus(BasketStatus::none);
            const std::vector<BoxKey> open = bloc.keysWithStatus(BasketStatus::open);
            keys.insert(keys.end(), open.begin(), open.end());
            // The two lists are joined end to end, so they are sorted into one run of keys: 3 and
            // 9 without a status and 5 open become 3, 5, 9. Without a usable index no value comes
            // back, as in the function it calls.
            std::sort(keys.begin(), keys.end());
            return keys;
        });
}

} // namespace

// The clean-up rows that need only the boxes; the catalogue family adds its own.
void addOrganisationCleanUps(SyncTables& tables)
{
    // The status is tested in two places, on the stored value by the prefilter and on the built
    // basket by the removal test. They must agree: a status added to the removal test has to be
    // let through by the prefilter too, and also be fetched by the candidate keys.
    tables.cleanUps.push_back(cleanUpRow<Basket>({.operation = "cleanBaskets",
        .order = 1,
        .box = storeBox("basketBox"),
        .removes =
            [](const Basket& basket) {
                return basket.status == BasketStatus::none || basket.status == BasketStatus::open;
            },
        .removeWith = {basketLinesLink()},
        .keepWhileLinked = {basketTendersLink()},
        // Only open or parked baskets can go: the sales history is not built for it.
        .prefilter = CleanUpPrefilter {"status",
            [](const StoreValue& stored) {
                // A stored whole number can be judged without building the basket, so a basket
                // with any other status is passed over here. A value of another kind cannot be
                // judged this way and goes through, which leaves the decision to the removal test.
                return stored.kind() != ValueKind::Int || stored.toInt() == BasketStatus::none
                    || stored.toInt() == BasketStatus::open;
            }},
        .candidates = openBasketKeys,
        .retires = retiredForTheBackend<Basket>("/baskets"),
        .keepsAll = cardApprovalHeld}));
    // A community without a name, or with an empty one, is removed. The prefilter is given the
    // same field, so it and the test have to be changed together.
    tables.cleanUps.push_back(cleanUpRow<Community>({.operation = "cleanCommunities",
        .order = 9,
        .box = storeBox("communityBox"),
        .removes = [](const Community& community) { return isMissingOrEmpty(community.name); },
        .prefilter = textMissingPrefilter("name")}));
    // The same pattern as for communities, with the content of the line as the deciding field.
    tables.cleanUps.push_back(cleanUpRow<ReceiptLine>({.operation = "cleanReceiptLines",
        .order = 10,
        .box = storeBox("receiptLineBox"),
        .removes = [](const ReceiptLine& line) { return isMissingOrEmpty(line.content); },
        .prefilter = textMissingPrefilter("content")}));
    // Stricter than the other tests: just a name that is missing altogether counts, so a site with
    // an empty name stays.
    tables.cleanUps.push_back(cleanUpRow<Site>(
        {.operation = "cleanSites", .order = 11, .box = storeBox("siteBox"), .removes = [](const Site& site) {
             return !site.name.has_value();
         }}));
    // One missing field is enough: a user with a first name but no email is removed, and so is one
    // with an email but no first name.
    tables.cleanUps.push_back(cleanUpRow<User>(
        {.operation = "cleanUsers", .order = 13, .box = storeBox("userBox"), .removes = [](const User& user) {
             return isMissingOrEmpty(user.fname) || isMissingOrEmpty(user.email);
         }}));

    // The tenders of baskets that never became sales and stand for no money (see removeInvalidTenders).
    tables.cleanUps.push_back(CleanUpRow {"cleanInvalidTenders", 100, false,
        [](ScreenContext&) -> QCoro::Task<void> { co_await removeInvalidTenders(); }});
}

} // namespace

// Call it once for a set of tables, as the rows are appended and a second call would enter them
// twice. It has to come before the loading steps are built from the same tables, because they look
// their names up at that moment.
void addOrganisationSyncRows(SyncTables& tables)
{
    // Has to be in place before a change download runs, since that one sets its stamp through this
    // access.
    setChecksumAccess(checkSumBlocAccess());
    addOrganisationDownloads(tables);
    addOrganisationUpserts(tables);
    addOrganisationUploads(tables);
    addOrganisationCleanUps(tables);
}
