#include "sync/sync_rows.h"

#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "store/store.h"
#include "sync/download_templates.h"
#include "sync/retrieval_utility.h"
#include "sync/upload_templates.h"

namespace {

bool isReceivedSupplierDocument(const SupplierOrder& document)
{
    return document.type == supplier_document::received || document.type == supplier_document::incomingTransfer;
}

MergeRules<SupplierOrder> supplierDocumentMerge(QString addedLine)
{
    return {.box = storeBox("supplierOrderBox"),
        .create = [](auto order) { return service<SupplierOrderBloc>().createOrderFromDB(order); },
        .update = [](auto held, auto order) { return service<SupplierOrderBloc>().updateOrderFromDB(held, order); },
        .deletion = DeletionRule::markedDeleted,
        // A draft or a completion the backend has not taken stays as the till holds it.
        .pending = [](const SupplierOrder& document) { return SupplierOrderBloc::holdsUnsentChange(document); },
        .addedLine = std::move(addedLine),
        .deletedLine = "Deleted order: "};
}

void addSupplierOrderDownloads(SyncTables& tables)
{
    tables.downloads.push_back(changeDownloadRow<SupplierOrder>({.identifier = "order",
        .thing = "order",
        .plural = "orders",
        .level = ChecksumLevel::site,
        .stamp = &CheckSumFields::supplierOrders,
        .read = ReadId::orders,
        .scope = DownloadScope::site,
        .merge = supplierDocumentMerge("Order in box: "),
        .fullAddedLine = "Order added to box: ",
        // Stock received and incoming transfers come with their own download: the full list is
        // due while the box holds none of the other kinds, and takes none of those two.
        .countsAsEmpty =
            [](const Box& box) {
                bool others = false;
                box.forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
                    const auto* document = dynamic_cast<const SupplierOrder*>(record.get());
                    others = others || (document && !isReceivedSupplierDocument(*document));
                });
                return !others;
            },
        .fullListAdmits = [](const SupplierOrder& document) { return !isReceivedSupplierDocument(document); }}));

    tables.upserts.push_back(upsertRow<SupplierOrder>({.member = "fetchUpsertOrdersReceived",
        .thing = "order",
        .read = ReadId::ordersReceived,
        .scope = DownloadScope::site,
        .merge = supplierDocumentMerge("Order in box: ")}));

    tables.upserts.push_back(upsertRow<SupplierOrderLine>({.member = "fetchUpsertOrderLines",
        .thing = "order line",
        .read = ReadId::orderLines,
        .scope = DownloadScope::parameters,
        .merge = {.box = storeBox("supplierOrderLineBox"),
            .create = [](auto line) { return service<SupplierOrderBloc>().createOrderLineFromDB(line); },
            .update
            = [](auto held, auto line) { return service<SupplierOrderBloc>().updateOrderLineFromDB(held, line); },
            .deletion = DeletionRule::markedDeleted,
            .pending = [](const SupplierOrderLine& line) { return SupplierOrderBloc::holdsUnsentChange(line); },
            .addedLine = "Order line in box: ",
            .deletedLine = "Deleted order line: "}}));
}

// The DELETEs of lines deleted here that the backend did not take; then the completed documents
// the backend has not processed yet: for each, its unsent lines, the document and its processing
// request, one document after the other.
QCoro::Task<void> uploadPendingSupplierDocuments(ScreenContext& context, UploadPass&)
{
    Box* box = localStore().box(QStringLiteral("supplierOrderBox"));
    if (!box)
        co_return;
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    // A deleted line's DELETE goes before anything of its document, drafts too.
    try {
        co_await documents.sendAllPendingLineDeletes();
        co_await documents.sendPendingDocumentDeletes();
    } catch (...) {
        sync_detail::logUploadFailure(QStringLiteral("uploadSupplierOrderData"), QString(), std::current_exception());
    }
    bool moved = false;
    for (const auto& document : box->valuesAs<SupplierOrder>()) {
        if (SupplierOrderBloc::stateOf(*document) != SupplierDocumentState::pending)
            continue;
        try {
            const SupplierProcessOutcome outcome = co_await documents.finishProcessing(document);
            moved = moved || (outcome.processed && document->type != supplier_document::order);
            if (!outcome.processed)
                qCDebug(lcSync).noquote() << QStringLiteral("Supplier document %1 still pending: %2")
                                                 .arg(document->guid.value_or(QString()), outcome.error);
        } catch (...) {
            sync_detail::logUploadFailure(QStringLiteral("uploadSupplierOrderData"), document->guid.value_or(QString()),
                std::current_exception());
        }
    }
    // The stock those documents moved is shown at the till, as after Process in an editor.
    if (!moved)
        co_return;
    try {
        RetrievalUtility retrieval;
        co_await retrieval.fetchOnhand(context);
    } catch (...) {
        sync_detail::logUploadFailure(QStringLiteral("uploadSupplierOrderData"), QString(), std::current_exception());
    }
}

} // namespace

void addSupplierOrderSyncRows(SyncTables& tables)
{
    addSupplierOrderDownloads(tables);
    tables.uploads.push_back(UploadRow {"uploadSupplierOrderData", 13.7, false, uploadPendingSupplierDocuments});
}
