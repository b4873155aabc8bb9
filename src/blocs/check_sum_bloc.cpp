#include "blocs/check_sum_bloc.h"

#include "models/check_sum.h"
#include "resources/utils/http_client.h"
#include "resources/utils/write_through.h"
#include "store/box.h"

namespace {

void replaceIfGiven(std::optional<QString>& field, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        field = value;
}

void replaceIfGiven(QDateTime& field, const QDateTime& value)
{
    if (value.isValid())
        field = value;
}

} // namespace

CheckSumBloc::CheckSumBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

CheckSumBloc::~CheckSumBloc() = default;

void CheckSumBloc::_init()
{
    m_checkSumBox = bindBox(QStringLiteral("checkSumBox"));
    notify();
}

QCoro::Task<void> CheckSumBloc::createCheckSum(std::shared_ptr<CheckSum> checkSum)
{
    try {
        m_checkSumBox->add(checkSum);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating checkSum: "), e);
    }
    co_return;
}

QCoro::Task<void> CheckSumBloc::updateCheckSum(std::shared_ptr<CheckSum> checkSum, CheckSumUpdate update)
{
    try {
        CheckSum& c = *checkSum;
        replaceIfGiven(c.cguid, update.cguid);
        replaceIfGiven(c.sguid, update.sguid);
        replaceIfGiven(c.products, update.products);
        replaceIfGiven(c.sites, update.sites);
        replaceIfGiven(c.community, update.community);
        replaceIfGiven(c.users, update.users);
        replaceIfGiven(c.categories, update.categories);
        replaceIfGiven(c.brands, update.brands);
        replaceIfGiven(c.tenderTypes, update.tenderTypes);
        replaceIfGiven(c.baskets, update.baskets);
        replaceIfGiven(c.tags, update.tags);
        replaceIfGiven(c.attributes, update.attributes);
        replaceIfGiven(c.cashups, update.cashups);
        replaceIfGiven(c.images, update.images);
        replaceIfGiven(c.movements, update.movements);
        replaceIfGiven(c.stocktakes, update.stocktakes);
        replaceIfGiven(c.supplierOrders, update.supplierOrders);
        replaceIfGiven(c.userPermissions, update.userPermissions);
        replaceIfGiven(c.variants, update.variants);
        replaceIfGiven(c.tenders, update.tenders);
        replaceIfGiven(c.attributeLines, update.attributeLines);
        replaceIfGiven(c.onhand, update.onhand);
        c.save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating checkSum: "), e);
    }
    co_return;
}

QCoro::Task<void> CheckSumBloc::logoutSiteCheckSum(std::shared_ptr<CheckSum> checkSum)
{
    try {
        CheckSum& c = *checkSum;
        c.sguid.reset();
        c.baskets = {};
        c.cashups = {};
        c.movements = {};
        c.stocktakes = {};
        c.supplierOrders = {};
        c.tenders = {};
        c.onhand = {};
        c.save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error clearing site checkSum: "), e);
    }
    co_return;
}

QCoro::Task<bool> CheckSumBloc::insertSiteCheckSumConveyan(std::shared_ptr<CheckSum> checkSum)
{
    FormFields form;
    form.addOrNull(QStringLiteral("sguid"), checkSum->sguid)
        .add(QStringLiteral("baskets"), formValue(checkSum->baskets))
        .add(QStringLiteral("cashups"), formValue(checkSum->cashups))
        .add(QStringLiteral("movements"), formValue(checkSum->movements))
        .add(QStringLiteral("stocktakes"), formValue(checkSum->stocktakes))
        .add(QStringLiteral("supplier_orders"), formValue(checkSum->supplierOrders))
        .add(QStringLiteral("tenders"), formValue(checkSum->tenders))
        .add(QStringLiteral("onhand"), formValue(checkSum->onhand));
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/checksums"), form);
    co_return result.succeeded;
}
