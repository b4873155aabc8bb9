#include "blocs/open_editors.h"
#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "blocs/service_registry.h"
#include "sync/download_templates.h"
#include "sync/sync_rows.h"

namespace {

UpsertRow promotionsRow()
{
    UpsertRow row = upsertRow<Promotion>({.member = "fetchUpsertPromotions",
        .thing = "promotion",
        .read = ReadId::promotions,
        .scope = DownloadScope::company,
        .merge = {.box = storeBox("promotionBox"),
            .create = [](auto p) { return service<PromotionBloc>().createPromotionFromDB(p); },
            .update = [](auto held, auto p) -> QCoro::Task<void> {
                co_await service<PromotionBloc>().updatePromotionFromDB(held, *p);
            },
            // A promotion whose first Save got no answer and that the backend lists did reach it:
            // it is taken as the backend has it rather than kept as unsent for ever. One edited
            // here since the backend took it keeps its edit.
            .pending =
                [](const Promotion& p) {
                    return (!p.isUploaded && !PromotionBloc::isKeptUnsent(p)) || (p.isUploaded && !p.isSynced);
                },
            .addedLine = "Promotion in box: "}});
    // A promotion deleted while the backend could not be reached goes before the list is read.
    auto fetch = std::move(row.fetch);
    row.fetch = [fetch](ScreenContext& context, QStringList parameters) -> QCoro::Task<void> {
        co_await service<PromotionBloc>().retryPendingDeletes();
        co_await service<PromotionBloc>().sendPendingChanges();
        co_await fetch(context, std::move(parameters));
    };
    return row;
}

UpsertRow promotionProductsRow()
{
    UpsertRow row = upsertRow<PromotionProduct>({.member = "fetchUpsertPromotionProducts",
        .thing = "product promotion",
        .read = ReadId::promotionProducts,
        .scope = DownloadScope::site,
        .merge = {.box = storeBox("promotionProductBox"),
            // One product may be overridden in several promotions: each keeps its row.
            .key = [](const PromotionProduct& row) { return PromotionProductBloc::matchKey(row); },
            .create = [](auto row) { return service<PromotionProductBloc>().createPromotionProductFromDB(row); },
            .update = [](auto held, auto row) -> QCoro::Task<void> {
                co_await service<PromotionProductBloc>().updatePromotionProductFromDB(held, *row);
            },
            // A row removed here waits for its DELETE, whatever the backend still lists; one not
            // sent yet, or edited since it was, waits for its write.
            .pending =
                [](const PromotionProduct& row) {
                    return row.pendingDelete.value_or(false) || !row.isUploaded || !row.isSynced;
                },
            .addedLine = "Promotion product in box: "}});
    // A row removed while the backend could not be reached goes before the list is read.
    auto fetch = std::move(row.fetch);
    row.fetch = [fetch](ScreenContext& context, QStringList parameters) -> QCoro::Task<void> {
        co_await service<PromotionProductBloc>().retryPendingRowDeletes();
        co_await service<PromotionProductBloc>().sendPendingRowChanges([](const QString& guid) {
            const auto promotion = service<PromotionBloc>().promotionByGuid(guid);
            return promotion && OpenEditors::holds(promotion.get());
        });
        co_await fetch(context, std::move(parameters));
    };
    return row;
}

} // namespace

void addPromotionSyncRows(SyncTables& tables)
{
    tables.upserts.push_back(promotionsRow());
    tables.upserts.push_back(promotionProductsRow());
}
