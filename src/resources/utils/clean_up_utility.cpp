/*
 * Runs the rows of the clean-up table, all in order or one by name, awaiting each before the next.
 * The named methods are shortcuts into clean(). removeInvalidTenders works apart from the table's
 * row engine: it reads baskets and tenders, deletes the chosen tenders locally and then queues
 * their deletion through PaymentWrites.
 */
#include "resources/utils/clean_up_utility.h"

#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/basket.h"
#include "models/tender.h"
#include "resources/payments/payment_money.h"
#include "resources/payments/payment_writes.h"
#include "store/box.h"
#include "store/store.h"

#include <QSet>
#include <map>

CleanUpUtility::CleanUpUtility(const SyncTables& tables)
    : m_tables(tables)
{ }

QCoro::Task<void> CleanUpUtility::cleanAll(ScreenContext& context)
{
    bool first = true;
    for (const CleanUpRow& row : m_tables.cleanUps) {
        if (!row.inCleanAll)
            continue;
        // The first eligible row runs without asking whether the screen is shown; the check comes
        // before each later one, since the screen may go away during a co_await.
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
    QSet<QString> unfinished;
    for (const auto& basket : localStore().box(QStringLiteral("basketBox"))->valuesAs<Basket>()) {
        // A parked basket (2) keeps its tenders: they are the partial payment it carries back to the till.
        if ((basket->status == 0 || basket->status == 1) && !isEmptyText(basket->guid))
            unfinished.insert(*basket->guid);
    }
    struct Standing
    {
        std::vector<std::shared_ptr<Tender>> tenders;
        qint64 sum = 0;
        bool card = false;
    };
    std::map<QString, Standing> byBasket;
    for (auto& tender : localStore().box(QStringLiteral("tenderBox"))->valuesAs<Tender>()) {
        const QString basket = tender->basketGuid.value_or(QString());
        if (tender->deletedAt.isValid() || !unfinished.contains(basket))
            continue;
        Standing& standing = byBasket[basket];
        // Whole cents make the test for zero exact: 0.10 + 0.20 - 0.30 is not zero in doubles, but
        // 10 + 20 - 30 is.
        standing.sum += money::cents(tender->amount);
        standing.card = standing.card || tender->title == QLatin1String("PAX");
        // Moved last, because the lines above still read the tender.
        standing.tenders.push_back(std::move(tender));
    }
    QList<BoxKey> gone;
    std::vector<std::shared_ptr<Tender>> removed;
    for (const auto& [basket, standing] : byBasket) {
        // One card tender protects all tenders of its basket, even when the sum is zero.
        if (standing.sum != 0 || standing.card)
            continue;
        for (const auto& tender : standing.tenders) {
            // Tenders not yet uploaded count towards the sum but stay in the box.
            if (tender->isUploaded && tender->key()) {
                gone.append(*tender->key());
                removed.push_back(tender);
            }
        }
    }
    if (gone.isEmpty())
        return;
    localStore().box(QStringLiteral("tenderBox"))->deleteAll(gone);
    for (const auto& tender : removed) {
        // The lambda holds its own shared pointer, so the tender outlives its removal from the box
        // until the queued delete has used it.
        PaymentWrites::instance().enqueue(
            QStringLiteral("tender delete"), [tender] { return service<TenderBloc>().deleteTenderConveyan(tender); });
    }
}
