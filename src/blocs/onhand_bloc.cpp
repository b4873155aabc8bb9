#include "blocs/onhand_bloc.h"

#include "blocs/current_records.h"

OnhandBloc::OnhandBloc(QObject* parent)
    : Bloc(parent)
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
