#include "blocs/service_registry.h"
#include "blocs/tender_type_bloc.h"
#include "models/tender_type.h"
#include "sync/download_templates.h"
#include "sync/sync_rows.h"

void addPaymentSyncRows(SyncTables& tables)
{
    // The company's payment methods, downloaded whole: the backend's list is authoritative, so a
    // method whose creation never reached it goes, and a deletion that did not reach it comes back.
    // Tender types are never uploaded by the pass, so no local record counts as pending.
    tables.downloads.push_back(fullListRow<TenderType>({.identifier = "tenderType",
        .thing = "tender type",
        .read = ReadId::tenderTypes,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("tenderTypeBox"),
            .create = [](auto method) { return service<TenderTypeBloc>().createTenderType(method); },
            .update =
                [](std::shared_ptr<TenderType> held, std::shared_ptr<TenderType> method) {
                    return service<TenderTypeBloc>().updateTenderType(method->category.value_or(0),
                        method->index.value_or(0), method->name.value_or(QString()), held);
                },
            .deletion = DeletionRule::unlisted,
            .keepsPendingLocal = false,
            .addedLine = "Tender type in box: "}}));
}
