/*
 * Registers how cash-ups and their lines are synchronised, by adding rows to the tables it is
 * given. Downloaded records go through CashUpBloc into their two boxes. Uploads pick unsent
 * records from the same boxes and send them through the same bloc, and one last row sends the
 * notices owed. Whether a cash-up is complete decides both its own upload and that of its lines.
 */
#include "sync/sync_rows.h"

#include "blocs/cash_up_bloc.h"
#include "blocs/cashup_notices_owed.h"
#include "blocs/service_registry.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "store/box.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

namespace {

// A cash-up reaches the backend only once it is complete.
bool cashUpIsComplete(const CashUp& cashUp)
{
    return cashUp.step == cashup::kStepComplete;
}

// Cash-ups are registered as a change download for the site, with a checksum field as their stamp.
// Lines carry no stamp and are registered as an upsert fetched by parameters. Both merges use the
// rule for records marked deleted.
void addCashUpDownloads(SyncTables& tables)
{
    tables.downloads.push_back(changeDownloadRow<CashUp>({.identifier = "cashup",
        .thing = "cashup",
        .plural = "cashups",
        .level = ChecksumLevel::site,
        .stamp = &CheckSumFields::cashups,
        .read = ReadId::cashups,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("cashUpBox"),
            .create = [](auto cashUp) { return service<CashUpBloc>().createCashUpFromDB(cashUp); },
            .update = [](std::shared_ptr<CashUp> held,
                          std::shared_ptr<CashUp> d) { return service<CashUpBloc>().updateCashupFromDB(held, *d); },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Cashup in box: ",
            .deletedLine = "Deleted cashup: "},
        .fullAddedLine = "Cashup added to box: "}));

    tables.upserts.push_back(upsertRow<CashUpLine>({.member = "fetchUpsertCashupLines",
        .thing = "cashup line",
        .read = ReadId::cashupLines,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("cashUpLineBox"),
            .create = [](auto line) { return service<CashUpBloc>().createCashUpLineFromDB(line); },
            .update
            = [](std::shared_ptr<CashUpLine> held,
                  std::shared_ptr<CashUpLine> d) { return service<CashUpBloc>().updateCashupLineFromDB(held, *d); },
            .deletion = DeletionRule::markedDeleted,
            .addedLine = "Cashup line in box: ",
            .deletedLine = "Deleted cashup line: "}}));
}

// The orders 13.5, 13.6 and 13.7 rank cash-ups ahead of their lines, and the lines ahead of the
// notices. A cash-up with either isUploaded or isSynced set is left out.
void addCashUpUploads(SyncTables& tables)
{
    // Cash-ups are only ever inserted; the write journal turns a retry after an unknown outcome
    // into an update, so none is stored twice.
    tables.uploads.push_back(uploadRow<CashUp>({.uploader = "uploadCashUpData",
        .order = 13.5,
        .box = storeBox("cashUpBox"),
        .selects = [](const CashUp& c) { return !c.isUploaded && !c.isSynced && cashUpIsComplete(c); },
        .write = [](const CashUp&) { return UploadWrite::insert; },
        .insert = [](auto c) -> QCoro::Task<void> { co_await service<CashUpBloc>().insertCashUpConveyan(c); },
        .update = [](auto c) -> QCoro::Task<void> { co_await service<CashUpBloc>().insertCashUpConveyan(c); },
        .fallbackLine = "Something when attempting to sync cashupValues",
        .awaitsEach = true}));

    // Lines have separate insert and update calls and set no rule here for choosing between them,
    // unlike cash-ups, whose two entries make the same call.
    tables.uploads.push_back(uploadRow<CashUpLine>({.uploader = "uploadCashUpLinesData",
        .order = 13.6,
        .box = storeBox("cashUpLineBox"),
        .selects =
            [](const CashUpLine& line) {
                // Tested first, which spares a sent line the lookup of its cash-up.
                if (line.isUploaded)
                    return false;
                // The line's own state is not enough: an unsent line whose cash-up is at an
                // earlier step, or is not found, is passed over and remains unsent. The cash-up's
                // isUploaded is not looked at, so an unsent line still qualifies after its cash-up
                // has gone.
                const auto cashUp = service<CashUpBloc>().cashUpByGuid(line.cashupGuid);
                return cashUp && cashUpIsComplete(*cashUp);
            },
        .insert = [](auto line) -> QCoro::Task<void> { co_await service<CashUpBloc>().insertCashUpLineConveyan(line); },
        .update = [](auto line) -> QCoro::Task<void> { co_await service<CashUpBloc>().updateCashUpLineConveyan(line); },
        .fallbackLine = "Something when attempting to sync cashupLineValues"}));

    // The difference notices of cash-ups the backend now holds.
    tables.uploads.push_back(UploadRow {"sendCashUpNotices", 13.7, false,
        [](ScreenContext&, UploadPass&) -> QCoro::Task<void> { co_await cashup_notices::sendOwed(); }});
}

} // namespace

// Appends without looking for rows already there, so a second call on the same tables would
// register every row twice.
void addCashUpSyncRows(SyncTables& tables)
{
    addCashUpDownloads(tables);
    addCashUpUploads(tables);
}
