#include "app/sign_out_flow.h"

#include <QHash>

#include "app/bounded_task.h"
#include "app/upload_pass.h"
#include "backend/owed_to_backend.h"
#include "blocs/bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/supplier_order_bloc.h"
#include "blocs/user_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/check_sum.h"
#include "models/composite.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/site.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/tender.h"
#include "models/user.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/turn_share.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSignOut, "tuvane.signout")

namespace {

using UnsentTest = std::function<bool(const Record&)>;

template<class T> UnsentTest unsent()
{
    return [](const Record& record) {
        const auto* typed = dynamic_cast<const T*>(&record);
        return typed && owesTheBackend(*typed);
    };
}

// Whether any record of the box belongs to the basket (a line, a tender), deleted ones too.
template<class T> bool anyOfBasket(const char* boxName, const QString& basketGuid)
{
    Box* target = localStore().box(QLatin1String(boxName));
    if (!target)
        return false;
    // Read from the stored bytes: building a year's lines to find the few of one basket froze the
    // sign-out for seconds.
    static const int number = T::fields().storedNumberOf("basketGuid");
    if (number >= 0) {
        const auto of = [](const Record& record) -> std::optional<QString> {
            const auto* typed = dynamic_cast<const T*>(&record);
            if (!typed)
                return std::nullopt;
            return typed->basketGuid;
        };
        return !target->keysWithStoredText(quint8(number), {basketGuid}, of).empty();
    }
    bool found = false;
    target->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        const auto* typed = found ? nullptr : dynamic_cast<const T*>(record.get());
        found = found || (typed && typed->basketGuid == basketGuid);
    });
    return found;
}

// An open basket owing the backend, whose keeping hangs on whether anything was put in it: its guid.
std::optional<QString> openOwedBasketGuid(const Record& record)
{
    const auto* basket = dynamic_cast<const Basket*>(&record);
    if (!basket || basket->status != BasketStatus::open || !basket->guid || basket->guid->isEmpty()
        || !owesTheBackend(*basket))
        return std::nullopt;
    return basket->guid;
}

// An open basket that nothing was put in is no sale the backend is owed: the till makes one ready
// for the next customer. Sign-out and a store switch drop it rather than keep and count it.
UnsentTest unsentBasket()
{
    return [](const Record& record) {
        const auto* basket = dynamic_cast<const Basket*>(&record);
        if (!basket || !owesTheBackend(*basket))
            return false;
        const std::optional<QString> open = openOwedBasketGuid(record);
        if (!open)
            return true;
        return anyOfBasket<BasketLine>("basketLineBox", *open) || anyOfBasket<Tender>("tenderBox", *open);
    };
}

// Which of the open baskets a line or a payment belongs to, deleted ones too: one walk of the box
// for all of them, spread over event-loop turns, where a walk per basket froze the sign-out.
template<class T> QCoro::Task<void> addBasketsHolding(const char* boxName, QSet<QString> guids, QSet<QString>& found)
{
    const QPointer<Box> target(localStore().box(QLatin1String(boxName)));
    if (!target)
        co_return;
    static const int number = T::fields().storedNumberOf("basketGuid");
    if (number < 0) {
        for (const QString& guid : guids) {
            if (anyOfBasket<T>(boxName, guid))
                found.insert(guid);
        }
        co_return;
    }
    const auto of = [](const Record& record) -> std::optional<QString> {
        const auto* typed = dynamic_cast<const T*>(&record);
        if (!typed)
            return std::nullopt;
        return typed->basketGuid;
    };
    const std::vector<BoxKey> keys = co_await keysWithStoredTextBehind(target, quint8(number), guids, of);
    if (!target)
        co_return;
    for (const BoxKey& key : keys) {
        if (const auto record = target->getAs<T>(key); record && record->basketGuid)
            found.insert(*record->basketGuid);
    }
}

QCoro::Task<QSet<QString>> basketsWithContents(QSet<QString> guids)
{
    QSet<QString> found;
    co_await addBasketsHolding<BasketLine>("basketLineBox", guids, found);
    guids.subtract(found);
    if (!guids.isEmpty())
        co_await addBasketsHolding<Tender>("tenderBox", guids, found);
    co_return found;
}

// The open sales the basket box keeps because something was put in them (it is emptied first).
QSet<QString> keptOpenBaskets()
{
    QSet<QString> guids;
    Box* baskets = localStore().box(QStringLiteral("basketBox"));
    if (!baskets)
        return guids;
    baskets->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (record) {
            if (std::optional<QString> guid = openOwedBasketGuid(*record))
                guids.insert(*guid);
        }
    });
    return guids;
}

// The lines or payments of those sales, sent ones too: without them a kept sale would read as the
// empty basket made ready for the next customer, and the next sign-out would drop a sale the
// backend is still owed.
template<class T> QCoro::Task<std::vector<BoxKey>> keysOfKeptOpenSales(QPointer<Box> target)
{
    QSet<QString> guids = keptOpenBaskets();
    if (guids.isEmpty() || !target)
        co_return std::vector<BoxKey> {};
    static const int number = T::fields().storedNumberOf("basketGuid");
    if (number < 0) {
        std::vector<BoxKey> keys;
        target->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            const auto* typed = dynamic_cast<const T*>(record.get());
            if (typed && typed->basketGuid && guids.contains(*typed->basketGuid))
                keys.push_back(key);
        });
        co_return keys;
    }
    const auto of = [](const Record& record) -> std::optional<QString> {
        const auto* typed = dynamic_cast<const T*>(&record);
        if (!typed)
            return std::nullopt;
        return typed->basketGuid;
    };
    co_return co_await keysWithStoredTextBehind(target, quint8(number), std::move(guids), of);
}

// Keys read or deleted per slice: well under a millisecond, so a turn ends close to its share.
constexpr qsizetype kKeysPerSlice = 2000;

// The rest of the work in the next event-loop turn, after what the screens wait for.
QCoro::Task<void> nextSliceTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Hears every key a box stores or removes while it lives.
class KeysWatch
{
public:
    KeysWatch(Box* box, std::function<void(const QList<BoxKey>&)> heard)
        : m_connection(QObject::connect(box, &Box::keysWritten, box, std::move(heard)))
    { }
    ~KeysWatch() { QObject::disconnect(m_connection); }
    KeysWatch(const KeysWatch&) = delete;
    KeysWatch& operator=(const KeysWatch&) = delete;

private:
    QMetaObject::Connection m_connection;
};

struct BoxRule
{
    const char* box;
    // Empty for a type without sync flags: nothing of it is kept.
    UnsentTest isUnsent;
    // For a test that keeps only records owing the backend: the numbers of the stored flags that,
    // both true, say the record owes nothing (-1 for a flag the type lacks), so that a year of sent
    // records is cleared without building one. Empty for another test.
    std::optional<std::pair<int, int>> settledFlags {};
};

template<class T> std::pair<int, int> settledFlagsOf()
{
    const int uploaded = T::fields().storedNumberOf("isUploaded");
    int synced = -1;
    if constexpr (requires(const T& record) { record.isSynced; })
        synced = T::fields().storedNumberOf("isSynced");
    return {uploaded, synced};
}

const std::vector<BoxRule>& boxRules()
{
    static const std::vector<BoxRule> rules {
        {"basketBox", unsentBasket(), settledFlagsOf<Basket>()},
        {"basketLineBox", unsent<BasketLine>(), settledFlagsOf<BasketLine>()},
        {"tenderBox", unsent<Tender>(), settledFlagsOf<Tender>()},
        {"onhandBox", unsent<Onhand>(), settledFlagsOf<Onhand>()},
        {"cashUpBox", unsent<CashUp>(), settledFlagsOf<CashUp>()},
        {"cashUpLineBox", unsent<CashUpLine>(), settledFlagsOf<CashUpLine>()},
        {"stockTakeBox", unsent<StockTake>(), settledFlagsOf<StockTake>()},
        {"stockTakeLineBox", unsent<StockTakeLine>(), settledFlagsOf<StockTakeLine>()},
        // A supplier document the backend took but has not processed is still owed to it.
        {"supplierOrderBox",
            [](const Record& record) {
                const auto* document = dynamic_cast<const SupplierOrder*>(&record);
                return document && SupplierOrderBloc::isOwedToBackend(*document);
            }},
        {"supplierOrderLineBox",
            [](const Record& record) {
                const auto* line = dynamic_cast<const SupplierOrderLine*>(&record);
                if (!line)
                    return false;
                try {
                    return service<SupplierOrderBloc>().isOwedToBackend(*line);
                } catch (const std::logic_error&) {
                    // No services (a bare store): the line's own flags.
                    return owesTheBackend(*line);
                }
            }},
        {"userPermissionBox", {}},
        // The catalogue boxes of a store switch: a box left holding only unsent records counts as
        // empty for its download, so the next site's catalogue still comes in full.
        {"productBox", unsent<Product>(), settledFlagsOf<Product>()},
        {"compositeBox", unsent<Composite>(), settledFlagsOf<Composite>()},
        {"productVariantAttributeJoinBox", unsent<ProductVariantAttributeJoin>(),
            settledFlagsOf<ProductVariantAttributeJoin>()},
    };
    return rules;
}

const BoxRule* ruleFor(const QString& boxName)
{
    for (const BoxRule& rule : boxRules()) {
        if (boxName == QLatin1String(rule.box))
            return &rule;
    }
    return nullptr;
}

Box* box(const QString& name)
{
    return localStore().box(name);
}

// Nobody stays signed in on this till, and no one keeps support's technician rights.
void clearEveryUser()
{
    for (const auto& user : box(QStringLiteral("userBox"))->valuesAs<User>()) {
        if (!user->isSignedIn.value_or(false) && !user->technician)
            continue;
        try {
            user->isSignedIn = false;
            user->technician = false;
            user->save();
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error logging out user: "), e);
        }
    }
}

QCoro::Task<void> logoutSignedInSite()
{
    auto site = firstSignedIn<Site>(*box(QStringLiteral("siteBox")));
    if (!site || !site->guid)
        co_return;
    co_await service<SiteBloc>().logoutSite(site);
    for (const auto& checkSum : box(QStringLiteral("checkSumBox"))->valuesAs<CheckSum>()) {
        if (checkSum->sguid == site->guid) {
            co_await service<CheckSumBloc>().logoutSiteCheckSum(checkSum);
            break;
        }
    }
}

void logUploadOutlasted()
{
    qCWarning(lcSignOut) << "The upload pass did not finish before signing out; unsent records stay";
}

void logKept(int kept)
{
    qCInfo(lcSignOut).noquote() << kept << "records not uploaded yet stay on this till";
}

} // namespace

QStringList signOutBoxes()
{
    return {QStringLiteral("basketBox"), QStringLiteral("basketLineBox"), QStringLiteral("tenderBox"),
        QStringLiteral("onhandBox"), QStringLiteral("cashUpBox"), QStringLiteral("cashUpLineBox"),
        QStringLiteral("stockTakeBox"), QStringLiteral("stockTakeLineBox"), QStringLiteral("supplierOrderBox"),
        QStringLiteral("supplierOrderLineBox")};
}

QStringList storeSwitchBoxes()
{
    return {QStringLiteral("basketBox"), QStringLiteral("basketLineBox"), QStringLiteral("cashUpBox"),
        QStringLiteral("cashUpLineBox"), QStringLiteral("stockTakeBox"), QStringLiteral("stockTakeLineBox"),
        QStringLiteral("supplierOrderBox"), QStringLiteral("supplierOrderLineBox"), QStringLiteral("tenderBox"),
        QStringLiteral("onhandBox"), QStringLiteral("productBox"), QStringLiteral("compositeBox"),
        QStringLiteral("productVariantAttributeJoinBox")};
}

QCoro::Task<int> emptyBoxKeepingUnsent(QString boxName)
{
    Box* opened = box(boxName);
    if (!opened)
        co_return 0;
    co_await opened->whenOpen();
    const QPointer<Box> target(opened);
    const auto stillOpen = [&] {
        if (!target)
            throw StoreError(QStringLiteral("Box %1 was closed.").arg(boxName));
    };
    const BoxRule* rule = ruleFor(boxName);
    if (!rule || !rule->isUnsent) {
        target->clear();
        co_return 0;
    }

    // Whatever anyone writes to the box while it is walked is judged again at the end, as it is
    // then; the flow's own deletions are not.
    std::vector<BoxKey> written;
    bool deleting = false;
    const KeysWatch watch(target, [&](const QList<BoxKey>& keys) {
        if (!deleting)
            written.insert(written.end(), keys.begin(), keys.end());
    });

    std::vector<BoxKey> kept;
    std::vector<BoxKey> doomed;
    doomed.reserve(std::size_t(target->length()));
    // Open baskets owing the backend, judged together once the walk is done.
    std::vector<std::pair<BoxKey, QString>> openBaskets;
    const bool baskets = boxName == QLatin1String("basketBox");
    const auto judge = [&](const BoxKey& key) {
        const std::shared_ptr<Record> record = target->get(key);
        if (!record) {
            doomed.push_back(key);
            return;
        }
        if (baskets) {
            if (std::optional<QString> guid = openOwedBasketGuid(*record)) {
                openBaskets.emplace_back(key, std::move(*guid));
                return;
            }
        }
        (rule->isUnsent(*record) ? kept : doomed).push_back(key);
    };

    // A year of sent records is read from the stored flags, unbuilt; the rest is asked record by
    // record. A slice at a time, and the event loop gets its turn between.
    const std::optional<std::pair<int, int>> flags
        = rule->settledFlags && rule->settledFlags->first >= 0 ? rule->settledFlags : std::nullopt;
    const QList<BoxKey> allKeys = flags ? QList<BoxKey>() : target->keys();
    std::optional<BoxKey> next;
    qsizetype at = 0;
    std::vector<BoxKey> others;
    const auto walkSlice = [&] {
        others.clear();
        if (flags) {
            next = target->storedFlagsSlice(quint8(flags->first), flags->second, next, kKeysPerSlice, doomed, others);
        } else {
            const qsizetype end = std::min(allKeys.size(), at + kKeysPerSlice);
            for (; at < end; ++at)
                others.push_back(allKeys[at]);
        }
        for (const BoxKey& key : others)
            judge(key);
        return flags ? !next : at >= allKeys.size();
    };
    // The box before may have taken this turn's share.
    do {
        co_await nextSliceTurn();
        stillOpen();
    } while (!TurnShare::runSlices(walkSlice));

    // Kept with their sale, and not counted as unsent: they were sent.
    std::vector<BoxKey> ofOpenSales;
    if (boxName == QLatin1String("basketLineBox"))
        ofOpenSales = co_await keysOfKeptOpenSales<BasketLine>(target);
    else if (boxName == QLatin1String("tenderBox"))
        ofOpenSales = co_await keysOfKeptOpenSales<Tender>(target);
    stillOpen();
    if (!ofOpenSales.empty()) {
        std::sort(ofOpenSales.begin(), ofOpenSales.end());
        std::erase_if(
            doomed, [&](const BoxKey& key) { return std::binary_search(ofOpenSales.begin(), ofOpenSales.end(), key); });
    }

    if (!openBaskets.empty()) {
        QSet<QString> guids;
        for (const auto& [key, guid] : openBaskets)
            guids.insert(guid);
        const QSet<QString> withContents = co_await basketsWithContents(guids);
        stillOpen();
        for (const auto& [key, guid] : openBaskets)
            (withContents.contains(guid) ? kept : doomed).push_back(key);
    }

    // Keys written meanwhile: out of both lists, and judged again as they are now. An open basket
    // written during the walk is kept: one more sale in the notice rather than a lost one.
    const auto judgeWritten = [&] {
        if (written.empty())
            return;
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        const auto wasWritten
            = [&](const BoxKey& key) { return std::binary_search(written.begin(), written.end(), key); };
        std::erase_if(kept, wasWritten);
        std::erase_if(doomed, wasWritten);
        std::vector<BoxKey> judged;
        for (const BoxKey& key : written) {
            const std::shared_ptr<Record> record = target->containsKey(key) ? target->get(key) : nullptr;
            if (!record)
                continue;
            if ((baskets && openOwedBasketGuid(*record)) || rule->isUnsent(*record))
                kept.push_back(key);
            else if (!std::binary_search(ofOpenSales.begin(), ofOpenSales.end(), key))
                judged.push_back(key);
        }
        doomed.insert(doomed.end(), judged.begin(), judged.end());
        written.clear();
    };
    judgeWritten();
    if (kept.empty() && ofOpenSales.empty()) {
        // Nothing to keep, and nothing written since the judging: the file is emptied at once.
        deleting = true;
        target->clear();
        co_return 0;
    }

    // The rest goes a slice per turn. A kill midway leaves part of what was sent, never an unsent
    // record: only the keys judged are deleted, and one written since is judged again first.
    std::size_t done = 0;
    const auto deleteSlice = [&] {
        const std::size_t end = std::min(doomed.size(), done + std::size_t(kKeysPerSlice));
        if (done < end) {
            deleting = true;
            target->deleteAll(QList<BoxKey>(doomed.begin() + qsizetype(done), doomed.begin() + qsizetype(end)));
            deleting = false;
        }
        done = end;
        return done >= doomed.size();
    };
    for (;;) {
        if (TurnShare::runSlices(deleteSlice) && written.empty())
            break;
        co_await nextSliceTurn();
        stillOpen();
        if (!written.empty()) {
            doomed.erase(doomed.begin(), doomed.begin() + qsizetype(done));
            done = 0;
            judgeWritten();
        }
    }
    co_return int(kept.size());
}

int unsentRecordCount()
{
    int count = 0;
    for (const BoxRule& rule : boxRules()) {
        Box* target = localStore().box(QLatin1String(rule.box));
        if (!target || !rule.isUnsent)
            continue;
        target->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (record && rule.isUnsent(*record))
                ++count;
        });
    }
    return count;
}

void forEachUnsentRecord(const std::function<void(const QString& boxName, const std::shared_ptr<Record>&)>& visit)
{
    for (const BoxRule& rule : boxRules()) {
        Box* target = localStore().box(QLatin1String(rule.box));
        if (!target || !rule.isUnsent)
            continue;
        std::vector<std::shared_ptr<Record>> unsent;
        target->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (record && rule.isUnsent(*record))
                unsent.push_back(record);
        });
        for (const auto& record : unsent)
            visit(QLatin1String(rule.box), record);
    }
}

QString keptRecordsMessage(int kept)
{
    return kept == 1
        ? QStringLiteral("1 record is not uploaded yet. It stays on this till until it is sent.")
        : QStringLiteral("%1 records are not uploaded yet. They stay on this till until they are sent.").arg(kept);
}

QString keptKindText(const QString& boxName, int count)
{
    // Singular and plural of what each box the sign-out clears holds.
    static const QHash<QString, std::pair<QString, QString>> kinds {
        {QStringLiteral("basketBox"), {QStringLiteral("sale"), QStringLiteral("sales")}},
        {QStringLiteral("basketLineBox"), {QStringLiteral("sale line"), QStringLiteral("sale lines")}},
        {QStringLiteral("tenderBox"), {QStringLiteral("payment"), QStringLiteral("payments")}},
        {QStringLiteral("onhandBox"), {QStringLiteral("stock level"), QStringLiteral("stock levels")}},
        {QStringLiteral("cashUpBox"), {QStringLiteral("cash-up"), QStringLiteral("cash-ups")}},
        {QStringLiteral("cashUpLineBox"), {QStringLiteral("cash-up line"), QStringLiteral("cash-up lines")}},
        {QStringLiteral("stockTakeBox"), {QStringLiteral("stock take"), QStringLiteral("stock takes")}},
        {QStringLiteral("stockTakeLineBox"), {QStringLiteral("stock take line"), QStringLiteral("stock take lines")}},
        {QStringLiteral("supplierOrderBox"), {QStringLiteral("supplier order"), QStringLiteral("supplier orders")}},
        {QStringLiteral("supplierOrderLineBox"),
            {QStringLiteral("supplier order line"), QStringLiteral("supplier order lines")}},
        {QStringLiteral("productBox"), {QStringLiteral("product"), QStringLiteral("products")}},
        {QStringLiteral("compositeBox"), {QStringLiteral("composite part"), QStringLiteral("composite parts")}},
        {QStringLiteral("productVariantAttributeJoinBox"), {QStringLiteral("variant"), QStringLiteral("variants")}},
        {QStringLiteral("userPermissionBox"), {QStringLiteral("permission"), QStringLiteral("permissions")}},
        {CommunityBloc::owedBalanceFile(), {QStringLiteral("customer balance"), QStringLiteral("customer balances")}},
    };
    const auto found = kinds.constFind(boxName);
    const QString name = found == kinds.constEnd() ? (count == 1 ? QStringLiteral("record") : QStringLiteral("records"))
                                                   : (count == 1 ? found->first : found->second);
    return QStringLiteral("%1 %2").arg(count).arg(name);
}

QString keptRecordsMessage(int kept, const QStringList& kinds)
{
    if (kinds.isEmpty())
        return keptRecordsMessage(kept);
    const QString what = QStringLiteral(" (%1)").arg(kinds.join(QStringLiteral(", ")));
    return kept == 1
        ? QStringLiteral("1 record is not uploaded yet%1. It stays on this till until it is sent.").arg(what)
        : QStringLiteral("%1 records are not uploaded yet%2. They stay on this till until they are sent.")
              .arg(kept)
              .arg(what);
}

int balancesStillOwed()
{
    if (!ServiceRegistry::current().has<CommunityBloc>())
        return 0;
    const CommunityBloc& communities = service<CommunityBloc>();
    QSet<QString> toCheck;
    for (const CommunityBloc::BalanceCheck& check : communities.balanceChecks())
        toCheck.insert(check.customerGuid);
    int owed = 0;
    for (const QString& guid : communities.customersOwingBalance())
        owed += toCheck.contains(guid) ? 0 : 1;
    return owed;
}

QString signOutKeptMessage(int kept, const QStringList& kinds)
{
    const QString what = kinds.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(kinds.join(QStringLiteral(", ")));
    return kept == 1
        ? QStringLiteral("1 record is not sent yet%1. It is sent at the next sign-in.").arg(what)
        : QStringLiteral("%1 records are not sent yet%2. They are sent at the next sign-in.").arg(kept).arg(what);
}

QCoro::Task<SiteDataCleared> clearTradingData(
    std::shared_ptr<ScreenContext> context, QStringList boxes, std::chrono::milliseconds uploadBound, bool signingOut)
{
    // What reaches the backend now need not wait on this till.
    try {
        if (!co_await awaitWithin(runUploadPass(context), uploadBound))
            logUploadOutlasted();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error uploading before sign-out: "), e);
    }

    SiteDataCleared result;
    for (const QString& name : boxes) {
        try {
            const int kept = co_await emptyBoxKeepingUnsent(name);
            result.kept += kept;
            if (kept > 0)
                result.keptKinds << keptKindText(name, kept);
        } catch (const std::exception& e) {
            // The box keeps what was not deleted yet; the rest of the sign-out must still run.
            logBlocError(QStringLiteral("Error clearing %1: ").arg(name), e);
        }
    }
    // A balance still owed is not in any box the sign-out clears, but the cashier is told of it as
    // of a record kept: otherwise a sign-out with only a balance unsent would say nothing.
    if (const int balances = balancesStillOwed(); balances > 0) {
        result.kept += balances;
        result.keptKinds << keptKindText(CommunityBloc::owedBalanceFile(), balances);
    }
    if (result.kept > 0) {
        logKept(result.kept);
        context->showToast(signingOut ? signOutKeptMessage(result.kept, result.keptKinds)
                                      : keptRecordsMessage(result.kept, result.keptKinds),
            QStringLiteral("Unsent Records Kept"), ScreenToastKind::warning);
    }
    co_return result;
}

QCoro::Task<SiteDataCleared> signOutData(std::shared_ptr<ScreenContext> context, std::chrono::milliseconds uploadBound)
{
    const SiteDataCleared result = co_await clearTradingData(context, signOutBoxes(), uploadBound, true);
    try {
        co_await emptyBoxKeepingUnsent(QStringLiteral("userPermissionBox"));
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error clearing userPermissionBox: "), e);
    }
    if (auto user = firstSignedIn<User>(*box(QStringLiteral("userBox"))))
        co_await service<UserBloc>().logoutUser(user);
    clearEveryUser();
    co_await logoutSignedInSite();
    co_return result;
}

QCoro::Task<SiteDataCleared> switchStoreData(
    std::shared_ptr<ScreenContext> context, std::chrono::milliseconds uploadBound)
{
    const SiteDataCleared result = co_await clearTradingData(context, storeSwitchBoxes(), uploadBound);
    co_await logoutSignedInSite();
    co_return result;
}
