#include "blocs/onhand_bloc.h"
#include "blocs/owner_guard.h"

#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "models/product.h"
#include "models/site.h"
#include "resources/utils/backend/http_utility.h"
#include "resources/utils/backend/in_flight.h"
#include "resources/utils/backend/write_through.h"

OnhandBloc::OnhandBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_onhand(bindBox(QStringLiteral("onhandBox")),
          {[](const Onhand& o) { return std::optional<QString>(siteProductKey(o)); }})
{
    notify();
}

QString OnhandBloc::siteProductKey(const QString& siteGuid, const QString& productGuid)
{
    return siteGuid + QLatin1Char('/') + productGuid;
}

QString OnhandBloc::siteProductKey(const Onhand& onhand)
{
    return siteProductKey(guidOr0000(onhand.sguid), onhand.productGuid.value_or(QString()));
}

std::shared_ptr<Onhand> OnhandBloc::onhandOf(const QString& siteGuid, const QString& productGuid) const
{
    return m_onhand.first(0, siteProductKey(siteGuid, productGuid));
}

bool OnhandBloc::keepsStock(const Product& product)
{
    return product.isPhysical == 1 && (product.type == 1 || product.type == 4) && product.guid
        && !product.deletedAt.isValid();
}

double OnhandBloc::quantityShown(const Product& product) const
{
    const QString site = guidOr0000(currentSiteOrEmpty()->guid);
    if (const auto onhand = onhandOf(site, product.guid.value_or(QString())))
        return onhand->onhandQty.value_or(0.0);
    if (!product.createdAt.isValid() && !product.isSynced)
        return product.qty.value_or(0.0);
    return 0.0;
}

QCoro::Task<void> OnhandBloc::recordOpeningStock(std::shared_ptr<Product> product)
{
    if (!product || !keepsStock(*product) || product->qty.value_or(0.0) == 0.0)
        co_return;
    const QString site = guidOr0000(currentSiteOrEmpty()->guid);
    const QString productGuid = *product->guid;
    if (onhandOf(site, productGuid))
        co_return;
    auto onhand = std::make_shared<Onhand>(OnhandFields {.id = randomLocalId(),
        .sguid = site,
        .productGuid = productGuid,
        .onhandQty = product->qty.value_or(0.0),
        .checked = 0,
        .updatedAt = QDateTime::currentDateTime(),
        .sell = product->sell,
        .cost = product->cost});
    try {
        m_onhand.add(onhand);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error keeping the opening stock of %1: ").arg(productGuid), std::current_exception());
        co_return;
    }
    co_await updateOnhandConveyan(onhand);
}

QCoro::Task<void> OnhandBloc::createOnhand(std::shared_ptr<Onhand> onhand)
{
    try {
        m_onhand.add(std::move(onhand));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating onhand: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> OnhandBloc::updateOnhandFromDB(std::shared_ptr<Onhand> onhand, std::optional<qint64> checked,
    std::optional<double> cost, std::optional<double> onhandQty, std::optional<QString> productGuid,
    std::optional<double> sell, std::optional<QString> sguid)
{
    try {
        // The site and product may change: the record moves to its new group.
        m_onhand.saveChanged(onhand, [&](Onhand& o) {
            o.checked = checked;
            o.cost = cost;
            o.onhandQty = onhandQty;
            o.productGuid = std::move(productGuid);
            o.sell = sell;
            o.sguid = std::move(sguid);
        });
    } catch (...) {
        logBlocError(QStringLiteral("Error updating onhand from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<bool> OnhandBloc::takeBackendLevel(std::shared_ptr<Onhand> onhand)
{
    const OwnerGuard alive(this);
    if (!holdsMovementOnly(*onhand))
        co_return true;
    const QString siteGuid = guidOr0000(onhand->sguid);
    const QString productGuid = onhand->productGuid.value_or(QString());
    std::vector<std::shared_ptr<Onhand>> figures;
    try {
        figures = co_await HttpUtility().getOnhand(siteGuid);
        if (!alive)
            co_return false;
    } catch (...) {
        logBlocError(QStringLiteral("Stock return of %1 kept until the backend's stock can be read: ").arg(productGuid),
            std::current_exception());
        co_return false;
    }
    // Another return of the product may have taken the level while this one waited.
    if (!holdsMovementOnly(*onhand))
        co_return true;
    std::shared_ptr<Onhand> backend;
    for (const auto& figure : figures) {
        if (figure->productGuid == onhand->productGuid && guidOr0000(figure->sguid) == siteGuid) {
            backend = figure;
            break;
        }
    }
    try {
        if (backend) {
            onhand->onhandQty = backend->onhandQty.value_or(0.0) + onhand->onhandQty.value_or(0.0);
            onhand->checked = backend->checked;
            if (backend->id)
                onhand->id = backend->id;
            if (backend->sell)
                onhand->sell = backend->sell;
            if (backend->cost)
                onhand->cost = backend->cost;
        }
        onhand->createdAt = backend && backend->createdAt.isValid() ? backend->createdAt : QDateTime::currentDateTime();
        if (onhand->isInBox())
            onhand->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error keeping the stock level of %1: ").arg(productGuid), std::current_exception());
        co_return false;
    }
    co_return true;
}

FormFields OnhandBloc::onhandForm(const Onhand& o)
{
    FormFields form;
    form.addOrNull(QStringLiteral("sguid"), o.sguid);
    form.addOrNull(QStringLiteral("pguid"), o.productGuid);
    form.addOrNull(
        QStringLiteral("onhand"), o.onhandQty ? std::optional<QString>(formValue(*o.onhandQty)) : std::nullopt);
    form.addOrNull(QStringLiteral("checked"), o.checked ? std::optional<QString>(formValue(*o.checked)) : std::nullopt);
    return form;
}

QCoro::Task<void> OnhandBloc::updateOnhandConveyan(std::shared_ptr<Onhand> onhand)
{
    const OwnerGuard alive(this);
    // One post of a record at a time: a void's return and the upload pass may both reach for it.
    if (in_flight::isOut(onhand.get()))
        co_return;
    in_flight::mark(onhand.get(), true);
    struct Landed
    {
        const Record* record;
        ~Landed() { in_flight::mark(record, false); }
    } landed {onhand.get()};
    if (!co_await takeBackendLevel(onhand))
        co_return;
    if (!alive)
        co_return;
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/onhand"), onhandForm(*onhand));
    if (!alive)
        co_return;
    if (!result.succeeded)
        co_return;
    try {
        onhand->isUploaded = true;
        onhand->isSynced = true;
        if (onhand->isInBox())
            onhand->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating onhand after cloud sync: "), std::current_exception());
    }
}
