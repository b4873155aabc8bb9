#include "resources/utils/clean_up_utility.h"

#include "blocs/basket_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/basket.h"
#include "models/tender.h"
#include "resources/payments/payment_money.h"
#include "resources/payments/payment_writes.h"
#include "store/box.h"
#include "store/store.h"

CleanUpUtility::CleanUpUtility(const SyncTables& tables)
    : m_tables(tables)
{
}

QCoro::Task<void> CleanUpUtility::cleanAll(ScreenContext& context)
{
    bool first = true;
    for (const CleanUpRow& row : m_tables.cleanUps) {
        if (!row.inCleanAll)
            continue;
        if (!first && !context.isShown())
            co_return;
        first = false;
        co_await row.run(context);
    }
}

QCoro::Task<void> CleanUpUtility::clean(QString operation, ScreenContext& context)
{
    if (const CleanUpRow* row = m_tables.cleanUp(operation))
        co_await row->run(context);
}

QCoro::Task<void> CleanUpUtility::cleanInvalidTenders(ScreenContext& context)
{
    return clean(QStringLiteral("cleanInvalidTenders"), context);
}

QCoro::Task<void> CleanUpUtility::cleanUsers(ScreenContext& context)
{
    return clean(QStringLiteral("cleanUsers"), context);
}

QCoro::Task<void> CleanUpUtility::cleanSites(ScreenContext& context)
{
    return clean(QStringLiteral("cleanSites"), context);
}

void removeInvalidTenders()
{
    TenderBloc& tenderBloc = service<TenderBloc>();
    for (const auto& basket : localStore().box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        if (!(basket->status == 0 || basket->status == 1 || basket->status == 2) || isEmptyText(basket->guid))
            continue;
        const auto standing = tenderBloc.standingTendersOf(*basket->guid);
        qint64 sum = 0;
        bool cardStanding = false;
        for (const auto& tender : standing) {
            sum += money::cents(tender->amount);
            cardStanding = cardStanding || tender->title == QLatin1String("PAX");
        }
        if (standing.empty() || sum != 0 || cardStanding)
            continue;
        for (const auto& tender : standing) {
            if (!tender->isUploaded || !tender->isInBox())
                continue;
            tender->delete_();
            PaymentWrites::instance().enqueue(QStringLiteral("tender delete"),
                [tender] { return service<TenderBloc>().deleteTenderConveyan(tender); });
        }
    }
}
