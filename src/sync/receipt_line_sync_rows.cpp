#include "sync/sync_rows.h"

#include "blocs/receipt_line_bloc.h"
#include "blocs/service_registry.h"
#include "models/receipt_line.h"
#include "sync/download_templates.h"

// The signed-in site's receipt lines. A line removed here and not yet reported keeps its removal:
// the download copies text, kind and guids only, and the backend's deletion of a line takes it out.
void addReceiptLineSyncRows(SyncTables& tables)
{
    tables.upserts.push_back(upsertRow<ReceiptLine>({.member = "fetchUpsertReceiptLine",
        .thing = "receipt line",
        .read = ReadId::receiptLines,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("receiptLineBox"),
            .create = [](auto line) { return service<ReceiptLineBloc>().createReceiptLineFromDB(line); },
            .update
            = [](auto held, auto line) { return service<ReceiptLineBloc>().updateReceiptLineFromDB(held, line); },
            .deletion = DeletionRule::markedDeleted,
            .pending = [](const ReceiptLine& line) { return line.deletedAt.isValid(); },
            .addedLine = "Receipt line in box: ",
            .deletedLine = "Deleted receipt line: "}}));
    // A line removed here whose removal did not get through when it was made.
    tables.uploads.push_back(
        UploadRow {"uploadReceiptLineRemovals", 16.3, false, [](ScreenContext&, UploadPass&) -> QCoro::Task<void> {
                       co_await service<ReceiptLineBloc>().resendRemovals();
                   }});
}
