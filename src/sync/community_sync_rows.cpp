#include "sync/sync_rows.h"

#include "blocs/community_bloc.h"
#include "blocs/open_editors.h"
#include "blocs/owner_guard.h"
#include "blocs/service_registry.h"
#include "models/community.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

namespace {

// A blank customer the user has not named yet is still being made (or was abandoned); the
// backend would refuse it, and the clean-up takes it out.
bool isUploadable(const Community& community)
{
    if (community.isUploaded)
        return false;
    return community.deletedAt.isValid() || !(isEmptyText(community.name) && isEmptyText(community.fname));
}

// One deleted here goes up by its DELETE, never as a write of its fields: a PATCH taken by the
// backend would count as sent, and the DELETE it still owes would never go.
UploadWrite uploadWriteOf(const Community& community)
{
    if (community.deletedAt.isValid())
        return UploadWrite::update;
    return sync_detail::defaultUploadWrite(community);
}

// What a customer owes of its balance goes once its promises are settled: those a stopped run left
// are kept or dropped by their sales first. A customer whose record is not waiting already (the row
// below sends those) but still owes a change, or doubts its last write, is sent here.
QCoro::Task<void> uploadOwedBalances(ScreenContext&, UploadPass& pass)
{
    if (!ServiceRegistry::current().has<CommunityBloc>())
        co_return;
    CommunityBloc& communities = service<CommunityBloc>();
    const OwnerGuard alive(&communities);
    co_await communities.settleBalancePromises();
    if (!alive)
        co_return;
    for (const QString& guid : communities.customersOwingBalance()) {
        const auto customer = communities.communityByGuid(guid);
        if (!customer || !customer->isUploaded || UploadPass::isInFlight(customer.get()))
            continue;
        pass.start(communities.sendOwedBalance(customer));
    }
}

} // namespace

void addCommunitySyncRows(SyncTables& tables)
{
    // A held customer whose change is not uploaded yet (a balance moved by an account sale
    // offline) keeps it: the merge leaves unsent records alone until the pass has sent them.
    tables.downloads.push_back(changeDownloadRow<Community>({.identifier = "community",
        .thing = "community",
        .plural = "communities",
        .stamp = &CheckSumFields::community,
        .read = ReadId::communities,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("communityBox"),
            .create = [](auto c) { return service<CommunityBloc>().createCommunity(c); },
            .update = [](auto held, auto c) -> QCoro::Task<void> {
                co_await service<CommunityBloc>().updateCommunityFromDB(held, *c);
            },
            .deletion = DeletionRule::markedDeleted,
            // Its balance as the backend holds it now, with what this till still owes on top.
            .updateKept = [](auto held, auto c) -> QCoro::Task<void> {
                co_await service<CommunityBloc>().updateKeptBalance(held, *c);
            },
            .addedLine = "Community in box: ",
            .deletedLine = "Deleted community: "},
        .fullAddedLine = "Community added to box: "}));

    // Customers and suppliers alike go up with the customer form, which carries the record's own
    // type: a POST while the backend does not have the record (no createdAt), a PATCH after, and
    // the DELETE of one deleted here that the backend has not confirmed.
    tables.uploads.push_back(uploadRow<Community>({.uploader = "uploadCommunityData",
        .order = 15,
        .box = storeBox("communityBox"),
        .selects = isUploadable,
        // Open in an editor: its save writes it through, a half-typed one is never sent.
        .heldBack = [](const Community& c) { return OpenEditors::holds(&c); },
        .write = uploadWriteOf,
        .insert = [](auto c) { return service<CommunityBloc>().createCustomerConveyan(c); },
        .update =
            [](auto c) {
                if (c->deletedAt.isValid())
                    return service<CommunityBloc>().sendOwedDelete(c);
                return service<CommunityBloc>().updateCustomerConveyan(c);
            },
        .fallbackLine = "Something when attempting to sync communityValues"}));
    tables.uploads.push_back(UploadRow {"uploadOwedBalances", 14.9, false, uploadOwedBalances});
}
