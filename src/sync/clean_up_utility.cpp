#include "sync/clean_up_utility.h"

#include "blocs/basket_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "models/basket.h"
#include "models/tender.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_value.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <functional>
#include <map>
#include <qcoro/qcorotimer.h>

namespace {

constexpr qint64 kCleanUpTurnMs = 8;
// Below this many tenders the tenders of unfinished baskets are read in one turn.
constexpr qint64 kTendersReadAtOnceBelow = 5000;

} // namespace

CleanUpUtility::CleanUpUtility(const SyncTables& tables)
    : m_tables(tables)
{ }

QCoro::Task<void> CleanUpUtility::cleanAll(ScreenContext& context)
{
    // A table that took a while is followed by a turn of the event loop: a year's records take
    // tens of milliseconds a table, and the screen keeps painting between them. The many small
    // tables run on in the same turn, since each turn given up also runs whatever else waits.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (const CleanUpRow& row : m_tables.cleanUps) {
        if (!row.inCleanAll)
            continue;
        if (sinceTurn.elapsed() >= kCleanUpTurnMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            sinceTurn.start();
        }
        if (!context.isShown())
            co_return;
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

namespace {

// The records of a box whose stored field `number` may hold what `wanted` asks for, read from the
// stored bytes: a sales history's records are not built to find its few open baskets.
template<class T>
std::vector<std::shared_ptr<T>> recordsWhoseField(
    Box& box, const char* name, const std::function<bool(const StoreValue&)>& wanted)
{
    const quint8 number = quint8(T::fields().storedNumberOf(name));
    std::vector<BoxKey> keys;
    box.peekStoredValue(number, [&](const BoxKey& key, const Record*, const StoreValue* stored) {
        // A built record, or bytes that cannot be read here, is asked itself below.
        if (!stored || wanted(*stored))
            keys.push_back(key);
    });
    std::vector<std::shared_ptr<T>> records;
    for (const BoxKey& key : keys) {
        if (auto record = box.getAs<T>(key))
            records.push_back(std::move(record));
    }
    return records;
}

// The services whose lookups find open baskets and their tenders without a walk of the sales
// history; null without a service tree (the boxes are read then).
std::pair<BasketBloc*, TenderBloc*> tenderCleanUpIndexes()
{
    try {
        ServiceRegistry& registry = ServiceRegistry::current();
        if (!registry.has<BasketBloc>() || !registry.has<TenderBloc>())
            return {nullptr, nullptr};
        auto* baskets = &registry.get<BasketBloc>();
        auto* tenders = &registry.get<TenderBloc>();
        if (baskets->basketBox() != localStore().box(QStringLiteral("basketBox"))
            || tenders->tenderBox() != localStore().box(QStringLiteral("tenderBox")))
            return {nullptr, nullptr};
        return {baskets, tenders};
    } catch (const std::logic_error&) {
        return {nullptr, nullptr};
    }
}

} // namespace

bool cardApprovalHeld()
{
    Box* advices = nullptr;
    try {
        advices = localStore().box(QStringLiteral("adviseBox"));
    } catch (const StoreError&) {
        return false; // this store keeps no card advices
    }
    // One still being read, or that could not be read, may hold any.
    if (!advices->isOpen())
        return true;
    return !VUVEZSafBlock::heldAdvices().empty();
}

QCoro::Task<void> removeInvalidTenders()
{
    QSet<QString> unfinished;
    Box& basketBox = *localStore().box(QStringLiteral("basketBox"));
    const auto [basketIndex, tenderIndex] = tenderCleanUpIndexes();
    std::vector<std::shared_ptr<Basket>> open;
    if (basketIndex) {
        for (const BasketStatus status : {BasketStatus::none, BasketStatus::open}) {
            for (const BoxKey& key : basketIndex->keysWithStatus(status)) {
                if (auto basket = basketBox.getAs<Basket>(key))
                    open.push_back(std::move(basket));
            }
        }
    } else {
        open = recordsWhoseField<Basket>(basketBox, "status", [](const StoreValue& stored) {
            return stored.kind() != ValueKind::Int || stored.toInt() == BasketStatus::none
                || stored.toInt() == BasketStatus::open;
        });
    }
    for (const auto& basket : open) {
        // A parked basket (2) keeps its tenders: they are the partial payment it carries back to the till.
        if ((basket->status == BasketStatus::none || basket->status == BasketStatus::open)
            && !isEmptyText(basket->guid))
            unfinished.insert(*basket->guid);
    }
    if (unfinished.isEmpty())
        co_return;
    Box& tenderBox = *localStore().box(QStringLiteral("tenderBox"));
    std::vector<std::shared_ptr<Tender>> ofUnfinished;
    if ((!tenderIndex || !tenderIndex->tenderLookupIsMade()) && tenderBox.length() >= kTendersReadAtOnceBelow) {
        // A year's tenders are not read in one turn. What the till writes meanwhile is its work
        // in hand: a basket written to, or a tender of one, leaves the clean-up to the next start.
        const QPointer<Box> tenders(&tenderBox);
        const QPointer<Box> baskets(&basketBox);
        const auto basketWrites = std::make_unique<WrittenKeys>(&basketBox);
        const auto tenderWrites = std::make_unique<WrittenKeys>(&tenderBox);
        const std::vector<BoxKey> keys = co_await keysWithStoredTextBehind(
            tenders, quint8(Tender::fields().storedNumberOf("basketGuid")), unfinished, [](const Record& record) {
                const auto* tender = dynamic_cast<const Tender*>(&record);
                return tender ? std::optional<QString>(tender->basketGuid) : std::nullopt;
            });
        if (!tenders || !baskets || localStore().box(QStringLiteral("tenderBox")) != tenders
            || localStore().box(QStringLiteral("basketBox")) != baskets)
            throw StoreError(QStringLiteral("The box was closed."));
        for (const BoxKey& key : basketWrites->sortedKeys()) {
            if (const auto basket = basketBox.containsKey(key) ? basketBox.getAs<Basket>(key) : nullptr)
                unfinished.remove(basket->guid.value_or(QString()));
        }
        for (const auto& basket : open) {
            const bool stillOpen = basket->key() && basketBox.containsKey(*basket->key())
                && basketBox.get(*basket->key()) == basket
                && (basket->status == BasketStatus::none || basket->status == BasketStatus::open);
            if (!stillOpen)
                unfinished.remove(basket->guid.value_or(QString()));
        }
        for (const BoxKey& key : tenderWrites->sortedKeys()) {
            if (const auto tender = tenderBox.containsKey(key) ? tenderBox.getAs<Tender>(key) : nullptr)
                unfinished.remove(tender->basketGuid.value_or(QString()));
        }
        for (const BoxKey& key : keys) {
            if (auto tender = tenderBox.getAs<Tender>(key))
                ofUnfinished.push_back(std::move(tender));
        }
    } else if (tenderIndex) {
        // While the tenders' lookup is still made behind the screens, one scan finds these few.
        const QHash<QString, std::vector<std::shared_ptr<Tender>>> found = tenderIndex->tendersOfBaskets(unfinished);
        for (const auto& tenders : found)
            ofUnfinished.insert(ofUnfinished.end(), tenders.begin(), tenders.end());
    } else {
        ofUnfinished = recordsWhoseField<Tender>(tenderBox, "basketGuid", [&](const StoreValue& stored) {
            return stored.kind() != ValueKind::Text || unfinished.contains(stored.toText());
        });
    }
    struct Standing
    {
        std::vector<std::shared_ptr<Tender>> tenders;
        qint64 sum = 0;
        bool card = false;
    };
    std::map<QString, Standing> byBasket;
    for (auto& tender : ofUnfinished) {
        const QString basket = tender->basketGuid.value_or(QString());
        if (tender->deletedAt.isValid() || !unfinished.contains(basket))
            continue;
        Standing& standing = byBasket[basket];
        standing.sum += money::cents(tender->amount);
        standing.card = standing.card || tender->title == QLatin1String("PAX");
        standing.tenders.push_back(std::move(tender));
    }
    // Marked removed in the box rather than dropped: the DELETE is owed in the stored record, and the
    // upload pass sends it whenever the till is online, also after a restart.
    for (const auto& [basket, standing] : byBasket) {
        if (standing.sum != 0 || standing.card)
            continue;
        for (const auto& tender : standing.tenders) {
            if (!tender->isUploaded || !tender->key())
                continue;
            if (tenderIndex) {
                tenderIndex->markRemoved(tender);
                continue;
            }
            const QDateTime now = QDateTime::currentDateTime();
            tender->deletedAt = now;
            tender->updatedAt = now;
            tender->isUploaded = false;
            tender->isSynced = false;
            tender->save();
        }
    }
}
