/*
 * Adds the rows for baskets, basket lines and tenders to the shared sync tables. Each row is data
 * plus small lambdas: the sync engine decides when to run it, and the lambdas hand the actual work
 * to BasketBloc or TenderBloc, looked up at the moment of the call. Downloads merge backend
 * records into the local boxes, while uploads pick the records still owed and send them. The
 * uploads lean on each other through the basket: its status and createdAt decide whether its lines
 * may go, and createdAt alone can hold back a new tender.
 */
#include "sync/sync_rows.h"

#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/tender.h"
#include "store/store.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

namespace {

// Baskets that the till still owns (0, 1 open) are not the backend's yet.
bool saleRowBasketIsFinished(const Basket& basket)
{
    // Tested by exclusion, so a status added to the enum later counts as finished unless it is
    // listed here.
    return basket.status != BasketStatus::none && basket.status != BasketStatus::open;
}

// A basket the backend has accepted once; its lines and tenders may follow it.
bool saleRowBasketIsKnown(const Basket& basket)
{
    // createdAt is the mark rather than isUploaded, because an edited basket can be waiting for
    // its update again while the backend already holds it.
    return basket.createdAt.isValid();
}

void addSaleDownloads(SyncTables& tables)
{
    // With countsAsEmpty, a box of 0 or 1 baskets is treated as empty and one of 2 is not, whoever
    // made the single basket.
    tables.downloads.push_back(changeDownloadRow<Basket>({.identifier = "basket",
        .thing = "basket",
        .plural = "baskets",
        .level = ChecksumLevel::site,
        .stamp = &CheckSumFields::baskets,
        .read = ReadId::baskets,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("basketBox"),
            .create = [](auto basket) { return service<BasketBloc>().createBasketFromDB(basket); },
            .update =
                [](std::shared_ptr<Basket> held, std::shared_ptr<Basket> d) {
                    // Only the fields named here reach the held basket; a new model field that
                    // should follow the backend has to be added to this list as well as to
                    // BasketFromDB.
                    return service<BasketBloc>().updateBasketFromDB(held,
                        BasketFromDB {.cashierGuid = d->cashierGuid,
                            .communityGuid = d->communityGuid,
                            .customerTaxNumber = d->customerTaxNumber,
                            .deviceGuid = d->deviceGuid,
                            .documentNumber = d->documentNumber,
                            .excl = d->excl,
                            .incl = d->incl,
                            .lat = d->lat,
                            .lineQty = d->lineQty,
                            .long_ = d->long_,
                            .note = d->note,
                            .status = d->status,
                            .tenderChange = d->tenderChange,
                            .tenderTotal = d->tenderTotal,
                            .tillGuid = d->tillGuid,
                            .vat = d->vat});
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Basket in box: ",
            .deletedLine = "Deleted basket: "},
        .fullAddedLine = "Basket added to box: ",
        // The till's own open basket does not make the box worth a changes run.
        .countsAsEmpty = [](const Box& box) { return box.length() < 2; }}));

    tables.downloads.push_back(changeDownloadRow<Tender>({.identifier = "tender",
        .thing = "tender",
        .plural = "tenders",
        .level = ChecksumLevel::site,
        .stamp = &CheckSumFields::tenders,
        .read = ReadId::tenders,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("tenderBox"),
            .create = [](auto tender) { return service<TenderBloc>().createTenderFromDB(tender); },
            .update =
                [](std::shared_ptr<Tender> held, std::shared_ptr<Tender> d) {
                    // These go by position, so their order must match the parameters of
                    // updateTenderFromDB. The tender's basketGuid is not among them: an update
                    // leaves the link to the basket out.
                    return service<TenderBloc>().updateTenderFromDB(
                        held, d->amount, d->category, d->checked, d->tenderTypeGuid, d->title);
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Tender in box: ",
            .deletedLine = "Deleted tender: "},
        .fullAddedLine = "Tender added to box: "}));
}

void addSaleUpserts(SyncTables& tables)
{
    // Lines have no change stamp in this row. They are fetched on request by the member name,
    // limited by the parameters the caller passes.
    tables.upserts.push_back(upsertRow<BasketLine>({.member = "fetchUpsertBasketLines",
        .thing = "basket line",
        .read = ReadId::basketLines,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("basketLineBox"),
            .create = [](auto line) { return service<BasketBloc>().createBasketLineFromDB(line); },
            .update =
                [](std::shared_ptr<BasketLine> held, std::shared_ptr<BasketLine> d) {
                    // As with baskets, only the named fields are handed on; basketGuid is not one
                    // of them.
                    return service<BasketBloc>().updateBasketLineFromDB(held,
                        BasketLineFromDB {.cost = d->cost,
                            .discount = d->discount,
                            .discountPercentage = d->discountPercentage,
                            .lineNumber = d->lineNumber,
                            .movementGuid = d->movementGuid,
                            .note = d->note,
                            .parent = d->parent,
                            .productGuid = d->productGuid,
                            .qty = d->qty,
                            .sell = d->sell,
                            .serial = d->serial,
                            .sku = d->sku,
                            .taxTypeId = d->taxTypeId,
                            .vat = d->vat});
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Basket line in box: ",
            .deletedLine = "Deleted basket line: "}}));
}

// The order numbers climb from 9.5 to 12, the fractions fitting a deletion step in beside the
// whole-numbered sends: basket deletions before baskets, tender deletions between lines and
// tenders.
void addSaleUploads(SyncTables& tables)
{
    // Each basket goes before its lines and tenders, and is waited for: a line or tender whose
    // basket the backend has not accepted would be refused, so it waits for the next pass.
    // The till's deletions that have not reached the backend yet.
    tables.uploads.push_back(UploadRow {"uploadBasketDeletes", 9.5, false,
        [](ScreenContext&, UploadPass&) { return service<BasketBloc>().sendPendingDeletes(); }});

    tables.uploads.push_back(uploadRow<Basket>({.uploader = "uploadBasketData",
        .order = 10,
        .box = storeBox("basketBox"),
        .selects =
            [](const Basket& basket) {
                // Asked again just before sending if the uploader had to wait, so it must stay
                // free of side effects. A basket deleted in the meantime then drops out.
                return !basket.isUploaded && !basket.deletedAt.isValid() && saleRowBasketIsFinished(basket);
            },
        .insert = [](auto basket) { return service<BasketBloc>().insertBasketConveyan(basket); },
        .update = [](auto basket) { return service<BasketBloc>().updateBasketConveyan(basket); },
        .fallbackLine = "Something when attempting to sync basketValues"}));

    // afterEarlierWrites makes the uploader finish the pass's earlier sends before it chooses
    // lines. A new sale's basket can thus gain its createdAt first and its lines follow in the
    // same pass; if it gains none, they stay behind.
    tables.uploads.push_back(uploadRow<BasketLine>({.uploader = "uploadBasketLinesData",
        .order = 11,
        .box = storeBox("basketLineBox"),
        .selects =
            [](const BasketLine& line) {
                // The cheap tests come first, sparing a basket lookup for each line already
                // settled.
                if (line.isUploaded || line.deletedAt.isValid())
                    return false;
                const auto basket = service<BasketBloc>().basketByGuid(line.basketGuid);
                // Both conditions are needed: a basket the backend knows but whose status is open
                // still holds its lines back. A line whose basket is not found is not sent.
                return basket && saleRowBasketIsFinished(*basket) && saleRowBasketIsKnown(*basket);
            },
        .insert = [](auto line) { return service<BasketBloc>().insertBasketLineConveyan(line); },
        .update = [](auto line) { return service<BasketBloc>().updateBasketLineConveyan(line); },
        .fallbackLine = "Something when attempting to sync basketLineValues",
        .afterEarlierWrites = true}));

    // Tenders taken out of a payment whose DELETE the backend has not confirmed, a restart between.
    tables.uploads.push_back(uploadRow<Tender>({.uploader = "uploadTenderDeletions",
        .order = 11.5,
        .box = storeBox("tenderBox"),
        .selects = [](const Tender& tender) { return TenderBloc::owesRemoval(tender); },
        .write = [](const Tender&) { return UploadWrite::update; },
        .insert = [](auto tender) { return service<TenderBloc>().deleteTenderConveyan(tender); },
        .update = [](auto tender) { return service<TenderBloc>().deleteTenderConveyan(tender); },
        .fallbackLine = "Something when attempting to sync tenderDeletions"}));

    tables.uploads.push_back(uploadRow<Tender>({.uploader = "uploadTenderData",
        .order = 12,
        .box = storeBox("tenderBox"),
        .selects =
            [](const Tender& tender) {
                // Tenders owing a removal belong to the deletion row above, so no tender is chosen
                // by both.
                if (tender.isUploaded || TenderBloc::owesRemoval(tender))
                    return false;
                // One the backend holds already (a card approval voided on a payment left open)
                // owes its update whatever its basket.
                if (tender.createdAt.isValid())
                    return true;
                const auto basket = service<BasketBloc>().basketByGuid(tender.basketGuid);
                // Looser than the rule for lines: a new tender goes if its basket is not found, or
                // is known to the backend even while open. Only a basket that is present without a
                // createdAt holds it back.
                return !basket || saleRowBasketIsKnown(*basket);
            },
        .insert = [](auto tender) { return service<TenderBloc>().insertTenderConveyan(tender); },
        .update = [](auto tender) { return service<TenderBloc>().updateTenderConveyan(tender); },
        .fallbackLine = "Something when attempting to sync tenderValues",
        .afterEarlierWrites = true}));
}

} // namespace

// Each call appends, so calling it twice on the same tables would leave every sale row in them
// twice.
void addSaleSyncRows(SyncTables& tables)
{
    addSaleDownloads(tables);
    addSaleUpserts(tables);
    addSaleUploads(tables);
}
