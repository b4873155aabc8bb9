/*
 * Describes to the sync how stocktakes and their lines travel between the till's boxes and the
 * backend. Adding the rows fetches and sends nothing: they are settings and callbacks, which reach
 * StockTakeBloc when a download or upload runs. Takes come down by the site's checksum stamp,
 * lines for whatever values the caller passes. On the way up the order matters: a line is selected
 * only when its take counts as sent, so the row for takes has to run, and finish, before the row
 * for lines.
 */
#include "sync/sync_rows.h"

#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

namespace {

void addStockTakeDownloads(SyncTables& tables)
{
    // Level and stamp belong together: ChecksumLevel::site makes checksumPair find the checksum
    // record by site guid, and the stamp names the field of that record that speaks for
    // stocktakes.
    tables.downloads.push_back(changeDownloadRow<StockTake>({.identifier = "stocktake",
        .thing = "stocktake",
        .plural = "stocktakes",
        .level = ChecksumLevel::site,
        .stamp = &CheckSumFields::stocktakes,
        .read = ReadId::stocktakes,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("stockTakeBox"),
            .create = [](auto take) { return service<StockTakeBloc>().createStocktakeFromDB(take); },
            .update =
                [](std::shared_ptr<StockTake> held, std::shared_ptr<StockTake> d) {
                    return service<StockTakeBloc>().updateStocktakeFromDB(
                        held, d->type, d->expected, d->actual, d->difference, d->total, d->status, d->deviceId);
                },
            .deletion = DeletionRule::markedDeleted,
            // A take still being counted or not yet sent is the till's own.
            .pending = [](const StockTake& take) { return !take.isUploaded; },
            .addedLine = "Stocktake in box: ",
            .deletedLine = "Deleted stocktake: "},
        .fullAddedLine = "Stocktake added to box: "}));

    // Unlike the takes, lines name no checksum stamp. With DownloadScope::parameters the values
    // handed in by the caller go to the read, instead of the site guid.
    tables.upserts.push_back(upsertRow<StockTakeLine>({.member = "fetchUpsertStocktakeLines",
        .thing = "stocktake line",
        .read = ReadId::stocktakeLines,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("stockTakeLineBox"),
            .create = [](auto line) { return service<StockTakeBloc>().createStocktakeLineFromDB(line); },
            .update =
                [](std::shared_ptr<StockTakeLine> held, std::shared_ptr<StockTakeLine> d) {
                    return service<StockTakeBloc>().updateStocktakeLineFromDB(held, d->stocktakeGuid, d->productGuid,
                        d->expected, d->actual, d->difference, d->note, d->checked);
                },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Stocktake line in box: ",
            .deletedLine = "Deleted stocktake line: "}}));
}

void addStockTakeUploads(SyncTables& tables)
{
    // A completed take whose completion could not send it; each take goes before its lines, and
    // is waited for: the backend takes the lines of a take it holds.
    tables.uploads.push_back(uploadRow<StockTake>({.uploader = "uploadStockTakeData",
        .order = 13.5,
        .box = storeBox("stockTakeBox"),
        .selects = [](const StockTake& take) { return service<StockTakeBloc>().isUnsentCompleteTake(take); },
        // The backend hears of a take once, by POST; the write journal turns a retry of a POST whose
        // answer was lost into an update first.
        .write = [](const StockTake&) { return UploadWrite::insert; },
        .insert = [](auto take) -> QCoro::Task<void> {
            // Runs at the start of each insert call, not once per pass, and comes before the take
            // is finalised.
            service<StockTakeBloc>().recoverInterruptedCompletions();
            co_await service<StockTakeBloc>().finaliseStocktakeConveyan(take);
        },
        .fallbackLine = "Something when attempting to sync stockTakeValues",
        .awaitsEach = true}));

    // Order 13.6 puts this row behind the takes at 13.5 once SyncTables::sort has run, whichever
    // of the two was added first.
    tables.uploads.push_back(uploadRow<StockTakeLine>({.uploader = "uploadStockTakeLinesData",
        .order = 13.6,
        .box = storeBox("stockTakeLineBox"),
        .selects =
            [](const StockTakeLine& line) {
                StockTakeBloc& takes = service<StockTakeBloc>();
                if (!takes.isUnsentLineOfCompleteTake(line))
                    return false;
                // The take is looked up when the line is tested, so one sent earlier in the same
                // pass can let its lines through. A null take leaves the line out, and has to be
                // ruled out before isSent gets the dereferenced record.
                const auto take = takes.takeByGuid(line.stocktakeGuid);
                return take && StockTakeBloc::isSent(*take);
            },
        .write =
            [](const StockTakeLine& line) {
                // The stamp decides the kind of write: a line without a valid updatedAt is
                // inserted, one stamped 2024-05-01 10:00 is updated.
                return line.updatedAt.isValid() ? UploadWrite::update : UploadWrite::insert;
            },
        .insert
        = [](auto line) -> QCoro::Task<void> { co_await service<StockTakeBloc>().insertStocktakeLineConveyan(line); },
        .update
        = [](auto line) -> QCoro::Task<void> { co_await service<StockTakeBloc>().updateStocktakeLineConveyan(line); },
        .fallbackLine = "Something when attempting to sync stockTakeLineValues"}));
}

} // namespace

void addStockTakeSyncRows(SyncTables& tables)
{
    addStockTakeDownloads(tables);
    addStockTakeUploads(tables);
}
