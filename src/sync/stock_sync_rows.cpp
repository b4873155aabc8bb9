#include "sync/sync_rows.h"

#include "blocs/basket_bloc.h"
#include "blocs/current_records.h"
#include "blocs/onhand_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "models/onhand.h"
#include "models/product.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "sync/download_templates.h"
#include "sync/upload_templates.h"

#include <QHash>
#include <QSet>

namespace {

// The site's quantity and prices go into each product the reply names, so that the till and the
// catalogue show this site's figures. One product that cannot be updated does not stop the rest.
// The products the reply names, by guid (the first in box order of a guid held twice). A large
// catalogue is not built whole for a few levels: their products are found from the stored bytes,
// a slice per turn.
QCoro::Task<QHash<QString, std::shared_ptr<Product>>> productsNamedIn(const std::vector<std::shared_ptr<Onhand>>& reply)
{
    QHash<QString, std::shared_ptr<Product>> products;
    Box* box = co_await openedBox(localStore().box(QStringLiteral("productBox")));
    QSet<QString> guids;
    for (const std::shared_ptr<Onhand>& downloaded : reply)
        guids.insert(downloaded->productGuid.value_or(QString()));
    const qsizetype held = box->length();
    if (held < sync_detail::kMergeIndexedWholeBelow || guids.size() * 8 > held || guids.contains(QString())) {
        for (std::shared_ptr<Product>& product : box->valuesAs<Product>()) {
            const QString guid = product->guid.value_or(QString());
            if (!products.contains(guid))
                products.insert(guid, std::move(product));
        }
        co_return products;
    }
    const quint8 number = storedFieldNumber<Product>("guid");
    std::function<std::optional<QString>(const Record&)> ofBuilt = sync_detail::guidOfRecord<Product>;
    const std::vector<BoxKey> keys = co_await keysWithStoredTextBehind(box, number, std::move(guids), ofBuilt);
    for (const BoxKey& key : keys) {
        if (std::shared_ptr<Product> product = box->getAs<Product>(key)) {
            const QString guid = product->guid.value_or(QString());
            if (!products.contains(guid))
                products.insert(guid, std::move(product));
        }
    }
    co_return products;
}

QCoro::Task<void> copyOnhandIntoProducts(std::vector<std::shared_ptr<Onhand>> reply)
{
    const QHash<QString, std::shared_ptr<Product>> products = co_await productsNamedIn(reply);
    OnhandBloc& stock = service<OnhandBloc>();
    stock.levelsRead(reply);
    QSet<QString> done;
    for (const std::shared_ptr<Onhand>& downloaded : reply) {
        const QString productGuid = downloaded->productGuid.value_or(QString());
        if (done.contains(productGuid))
            continue;
        done.insert(productGuid);
        try {
            const auto onhand = stock.onhandOf(guidOr0000(downloaded->sguid), productGuid);
            if (!onhand)
                throw std::runtime_error("No stock on hand record for the product.");
            const auto product = products.value(productGuid);
            if (!product)
                throw std::runtime_error("The product is not in the product box.");
            // A return kept as its movement alone (its level not known yet) adds to the backend's.
            if (OnhandBloc::holdsMovementOnly(*onhand) && !onhand->isUploaded)
                product->qty = downloaded->onhandQty.value_or(0.0) + onhand->onhandQty.value_or(0.0);
            else if (onhand->onhandQty)
                product->qty = onhand->onhandQty;
            // A site's stock record made before it had prices of its own (a new product's) carries
            // none: the product keeps the price it has.
            if (onhand->sell.value_or(0.0) != 0.0)
                product->sell = onhand->sell;
            if (onhand->cost.value_or(0.0) != 0.0)
                product->cost = onhand->cost;
            product->save();
        } catch (...) {
            qCDebug(lcSync).noquote() << QStringLiteral("Error updating product %1: %2")
                                             .arg(productGuid, ::errorText(std::current_exception()));
        }
    }
    co_return;
}

QCoro::Task<void> uploadReturnedStock(ScreenContext&, UploadPass& pass)
{
    Box* stock = localStore().box(QStringLiteral("onhandBox"));
    if (!stock)
        co_return;
    // A void's items the till was stopped before returning: the promise is kept first.
    if (ServiceRegistry::current().has<BasketBloc>()) {
        try {
            co_await service<BasketBloc>().completeStockReturns();
        } catch (...) {
            qCDebug(lcSync).noquote()
                << QStringLiteral("Error returning the stock of a void: %1").arg(::errorText(std::current_exception()));
        }
    }
    for (const auto& onhand : stock->valuesAs<Onhand>()) {
        if (!onhand->isUploaded && !onhand->isSynced && !UploadPass::isInFlight(onhand.get()))
            pass.start(service<OnhandBloc>().updateOnhandConveyan(onhand));
    }
}

// Stock counted while a change of it was owed: once the take's lines are taken, the level is read
// back before anything of the change is posted.
QCoro::Task<void> uploadCountedStock(ScreenContext&, UploadPass& pass)
{
    co_await pass.finish();
    if (!ServiceRegistry::current().has<OnhandBloc>())
        co_return;
    for (const auto& onhand : service<OnhandBloc>().countsToReadBack()) {
        if (!UploadPass::isInFlight(onhand.get()))
            pass.start(service<OnhandBloc>().updateOnhandConveyan(onhand));
    }
    // A level the backend took, read again while another till's post may still land over it.
    for (const auto& onhand : service<OnhandBloc>().levelsToReadBack()) {
        if (!UploadPass::isInFlight(onhand.get()))
            pass.start(service<OnhandBloc>().updateOnhandConveyan(onhand));
    }
}

} // namespace

void addStockSyncRows(SyncTables& tables)
{
    tables.downloads.push_back(changeDownloadRow<Onhand>({.identifier = "onhand",
        .thing = "onhand",
        .plural = "onhand",
        .level = ChecksumLevel::site,
        .stamp = &CheckSumFields::onhand,
        .read = ReadId::onhand,
        .scope = DownloadScope::site,
        // One record per product of the site. A stock return that has not reached the backend
        // is kept: the backend's figure does not hold it yet.
        .merge = {.box = storeBox("onhandBox"),
            .key = [](const Onhand& onhand) { return OnhandBloc::siteProductKey(onhand); },
            .create = [](auto onhand) { return service<OnhandBloc>().createOnhand(onhand); },
            .update =
                [](std::shared_ptr<Onhand> held, std::shared_ptr<Onhand> d) {
                    return service<OnhandBloc>().updateOnhandFromDB(
                        held, d->checked, d->cost, d->onhandQty, d->productGuid, d->sell, d->sguid);
                },
            // A count of a completed stock take that has not reached the backend is kept too.
            .pending =
                [](const Onhand& onhand) {
                    if (!onhand.isUploaded)
                        return true;
                    ServiceRegistry& services = ServiceRegistry::current();
                    return services.has<StockTakeBloc>()
                        && services.get<StockTakeBloc>().holdsUnsentCount(onhand.productGuid.value_or(QString()));
                },
            .addedLine = "Onhand in box: "},
        .fullAddedLine = "Onhand added to box: ",
        .localChecksumLine = "Local onhand checksum: ",
        .afterMerge = copyOnhandIntoProducts}));

    // Stock returned by a void or refund whose post did not get through.
    tables.uploads.push_back(UploadRow {"uploadOnhandData", 12.5, false, uploadReturnedStock});
    tables.uploads.push_back(UploadRow {"uploadCountedOnhandData", 13.65, false, uploadCountedStock});
}
