#include "blocs/onhand_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "backend/in_flight.h"
#include "backend/level_moves.h"
#include "backend/pending_uploads.h"
#include "backend/write_journal.h"
#include "backend/write_through.h"
#include "blocs/basket_bloc.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/basket_status.h"
#include "models/product.h"
#include "models/site.h"
#include "models/stock_take_line.h"
#include "platform/halt_point.h"
#include "store/box.h"
#include "store/local_store.h"
#include "store/owed_file.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcoro/qcorotimer.h>

OnhandBloc::OnhandBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_onhand(bindBox(QStringLiteral("onhandBox")),
          {[](const Onhand& o) { return std::optional<QString>(siteProductKey(o)); }})
{
    m_holdRead.setSingleShot(true);
    connect(&m_holdRead, &QTimer::timeout, this, &OnhandBloc::readEndedHolds);
    m_holdsReadUntil = now();
    loadOwed();
    armHoldRead();
    Box* baskets = bindBox(QStringLiteral("basketBox"));
    // A sale written before the unsent ones are followed (one sent meanwhile would be missed).
    connect(baskets, &Box::keysWritten, this, [this](const QList<BoxKey>& keys) {
        followUnsentNow();
        followSales(keys);
    });
    // The sales still unsent from an earlier run, once every service is there to read their lines:
    // a year of baskets' flags is read a slice per turn, and whatever asks for a level before the
    // read is through has the rest read at once, so no level is ever given without them.
    QTimer::singleShot(0, this, [this] { runDetached(followUnsentBehind(), QStringLiteral("Unsent sales' stock")); });
    notify();
}

namespace {

PendingUploads::IsPending basketUnsent()
{
    return [](const Record& record) {
        const auto* basket = dynamic_cast<const Basket*>(&record);
        return basket && !basket->isUploaded;
    };
}

PendingUploads::IsPending lineUnsent()
{
    return [](const Record& record) {
        const auto* line = dynamic_cast<const BasketLine*>(&record);
        return line && !line->isUploaded;
    };
}

} // namespace

QCoro::Task<void> OnhandBloc::followUnsentBehind()
{
    QPointer<OnhandBloc> self(this);
    try {
        Box* baskets = localStore().box(QStringLiteral("basketBox"));
        co_await PendingUploads::whenSeeded(baskets, storedFieldNumber<Basket>("isUploaded"), basketUnsent());
    } catch (...) {
        // Read again below, where a failure is told.
    }
    if (self)
        followUnsentNow();
}

void OnhandBloc::followUnsentNow() const
{
    if (m_unsentFollowed)
        return;
    try {
        // Their lines are read through the sales service: not before the service tree is whole.
        if (!ServiceRegistry::current().has<BasketBloc>())
            return;
        m_unsentFollowed = true;
        Box* baskets = localStore().box(QStringLiteral("basketBox"));
        // The index's read, if still spread over the turns, ends now.
        const PendingUploads& unsent
            = PendingUploads::of(baskets, storedFieldNumber<Basket>("isUploaded"), basketUnsent());
        const std::vector<BoxKey> keys = unsent.keys();
        const_cast<OnhandBloc*>(this)->followSales(QList<BoxKey>(keys.begin(), keys.end()));
    } catch (...) {
        logBlocError(QStringLiteral("Error reading the unsent sales' stock: "), std::current_exception());
    }
}

void OnhandBloc::followSales(const QList<BoxKey>& keys)
{
    Box* baskets = localStore().box(QStringLiteral("basketBox"));
    bool changed = false;
    bool heldMoved = false;
    for (const BoxKey& key : keys) {
        if (!baskets->containsKey(key))
            continue;
        const auto basket = baskets->getAs<Basket>(key);
        if (!basket || !basket->guid)
            continue;
        // A sale followed and now sent has moved the backend's level: a level held expects it.
        if (const auto followed = m_ownSales.find(*basket->guid); followed != m_ownSales.end()) {
            if (countSent(*followed))
                heldMoved = true;
            else if (!basket->isUploaded && insertIsOut(QStringLiteral("/baskets"), *basket->guid))
                followed->takenUnmarked = true;
            continue;
        }
        // A sale completed here: the backend moves stock by it once it is sent. One that comes
        // from the backend is in its levels already.
        if (basket->status != BasketStatus::sale || basket->isUploaded || basket->deletedAt.isValid())
            continue;
        followSale(basket);
        changed = true;
    }
    if (heldMoved)
        saveOwedOrLog();
    if (changed)
        notify();
}

// Where the caller goes on whatever happens: a file that cannot be written is logged, and the
// entries stay in memory for the next save.
void OnhandBloc::saveOwedOrLog() const
{
    try {
        saveOwed();
    } catch (...) {
        logBlocError(QStringLiteral("Error keeping the stock owed to the backend: "), std::current_exception());
    }
}

void OnhandBloc::followSale(const std::shared_ptr<Basket>& basket)
{
    ServiceRegistry& services = ServiceRegistry::current();
    if (!services.has<BasketBloc>())
        return;
    const auto lines = services.get<BasketBloc>().linesOf(*basket);
    // A composite's stock is its components' (their lines name it as their parent).
    QSet<QString> parents;
    for (const auto& line : lines) {
        if (line->parent && !line->parent->isEmpty())
            parents.insert(*line->parent);
    }
    OwnSale own {basket, guidOr0000(basket->sguid), {}};
    for (const auto& line : lines) {
        if (!line->productGuid || line->deletedAt.isValid() || (line->guid && parents.contains(*line->guid)))
            continue;
        own.qtyByProduct[*line->productGuid] += line->qty.value_or(0.0);
    }
    if (!own.qtyByProduct.isEmpty())
        m_ownSales.insert(*basket->guid, std::move(own));
}

double OnhandBloc::ownSalesNotInLevel(const QString& siteGuid, const QString& productGuid) const
{
    followUnsentNow();
    double qty = 0;
    for (const OwnSale& own : m_ownSales) {
        if (own.site == siteGuid && own.sale->isInBox())
            qty += own.qtyByProduct.value(productGuid);
    }
    return qty;
}

OnhandBloc::UnsentSales OnhandBloc::unsentSalesOf(const QString& siteGuid, const QString& productGuid) const
{
    followUnsentNow();
    UnsentSales unsent;
    for (const OwnSale& own : m_ownSales) {
        if (own.site != siteGuid || !own.sale->isInBox() || own.sale->isUploaded
            || !own.qtyByProduct.contains(productGuid))
            continue;
        unsent.qty += own.qtyByProduct.value(productGuid);
        if (own.takenUnmarked
            || (own.sale->guid && writeJournal().isMarked(QStringLiteral("/baskets"), *own.sale->guid)))
            unsent.inDoubt = true;
    }
    return unsent;
}

QCoro::Task<bool> OnhandBloc::ownLinesUnsent(QString siteGuid, QString productGuid)
{
    ServiceRegistry& services = ServiceRegistry::current();
    if (!services.has<BasketBloc>())
        co_return false;
    Box* lines = localStore().box(QStringLiteral("basketLineBox"));
    // The upload pass's own index of the lines still to go: a few, once the pass has sent them.
    const PendingUploads* unsent
        = co_await PendingUploads::whenSeeded(lines, storedFieldNumber<BasketLine>("isUploaded"), lineUnsent());
    for (const BoxKey& key : unsent->keys()) {
        if (!lines->containsKey(key))
            continue;
        const auto line = lines->getAs<BasketLine>(key);
        if (!line || line->isUploaded || line->deletedAt.isValid() || line->productGuid != productGuid)
            continue;
        const auto basket = services.get<BasketBloc>().basketByGuid(line->basketGuid);
        if (basket && guidOr0000(basket->sguid) == siteGuid
            && (basket->status == BasketStatus::sale || basket->status == BasketStatus::voided))
            co_return true;
    }
    co_return false;
}

bool OnhandBloc::ownWritesOut() const
{
    return in_flight::count() > m_postsOut || !PaymentWrites::instance().isIdle() || level_moves::movesOut() > 0;
}

bool OnhandBloc::countSent(OwnSale& own)
{
    if (own.sentCounted || !own.sale->isUploaded)
        return false;
    own.sentCounted = true;
    bool moved = false;
    for (auto it = own.qtyByProduct.begin(); it != own.qtyByProduct.end(); ++it) {
        const QString key = siteProductKey(own.site, it.key());
        m_soldSent[key] += it.value();
        if (const auto held = m_owed.find(key); held != m_owed.end() && held->guardLevel) {
            held->guardLevel = *held->guardLevel - it.value();
            moved = true;
        }
    }
    return moved;
}

void OnhandBloc::holdTaken(
    Owed& owed, double level, double base, double qty, const QString& key, double soldBefore) const
{
    followUnsentNow();
    if (!owed.guardLevel)
        owed.guardBase = base;
    owed.guardLevel = level - (m_soldSent.value(key) - soldBefore);
    owed.guardQty += qty;
    owed.guardUntil = now() + 2 * qint64(requestTimeouts().other.count());
}

qint64 OnhandBloc::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void OnhandBloc::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    armHoldRead();
}

void OnhandBloc::armHoldRead()
{
    qint64 next = 0;
    for (const Owed& owed : std::as_const(m_owed)) {
        if (owed.guardLevel && owed.guardUntil > m_holdsReadUntil && (!next || owed.guardUntil < next))
            next = owed.guardUntil;
    }
    if (!next) {
        m_holdRead.stop();
        return;
    }
    const qint64 wait = std::max<qint64>(0, next - now()) + 100;
    m_holdRead.start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void OnhandBloc::readEndedHolds()
{
    const qint64 now = this->now();
    std::vector<std::shared_ptr<Onhand>> ended;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (!it->guardLevel || it->guardUntil <= m_holdsReadUntil || it->guardUntil > now)
            continue;
        if (auto record = m_onhand.first(0, it.key()); record && record->isInBox())
            ended.push_back(std::move(record));
    }
    m_holdsReadUntil = now;
    for (const auto& record : ended)
        runDetached(updateOnhandConveyan(record), QStringLiteral("Error reading a held stock level: "));
    armHoldRead();
}

void OnhandBloc::endHold(Owed& owed)
{
    owed.guardLevel.reset();
    owed.guardBase = owed.guardQty = 0;
    owed.guardUntil = 0;
}

void OnhandBloc::levelsRead(const std::vector<std::shared_ptr<Onhand>>& read)
{
    followUnsentNow();
    bool changed = false;
    bool heldMoved = false;
    for (const auto& downloaded : read) {
        const QString site = guidOr0000(downloaded->sguid);
        const QString product = downloaded->productGuid.value_or(QString());
        const auto record = onhandOf(site, product);
        // A record kept for what it owes did not take the level read.
        if (!record || !record->isUploaded)
            continue;
        for (auto it = m_ownSales.begin(); it != m_ownSales.end();) {
            if (it->site == site && it->sale->isUploaded && it->qtyByProduct.contains(product)) {
                // A level held follows the sale before it is no longer followed.
                if (countSent(*it))
                    heldMoved = true;
                it->qtyByProduct.remove(product);
                changed = true;
            }
            if (it->qtyByProduct.isEmpty() || !it->sale->isInBox())
                it = m_ownSales.erase(it);
            else
                ++it;
        }
    }
    if (heldMoved)
        saveOwedOrLog();
    if (changed)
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
        return onhand->onhandQty.value_or(0.0) - ownSalesNotInLevel(site, *product.guid);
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
        logBlocError(
            QStringLiteral("Error keeping the opening stock of %1: ").arg(productGuid), std::current_exception());
        co_return;
    }
    co_await updateOnhandConveyan(onhand);
}

QCoro::Task<void> OnhandBloc::createOnhand(std::shared_ptr<Onhand> onhand)
{
    try {
        // A new record owes nothing yet: an entry left by a record no longer held is not its.
        if (m_owed.contains(siteProductKey(*onhand)))
            keepOwed(*onhand, {});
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

namespace {

// How long a post of owed stock waits for this till's other writes before it leaves the change
// to the next upload pass.
constexpr qint64 kOwnWritesWaitMs = 10'000;

bool sameQuantity(double a, double b)
{
    return std::llround(a * 1e6) == std::llround(b * 1e6);
}

std::shared_ptr<Onhand> backendFigureOf(const std::vector<std::shared_ptr<Onhand>>& figures, const QString& siteGuid,
    const std::optional<QString>& productGuid)
{
    for (const auto& figure : figures) {
        if (figure->productGuid == productGuid && guidOr0000(figure->sguid) == siteGuid)
            return figure;
    }
    return nullptr;
}

// The backend's own figures of the record, beneath what it owes.
void takeBackendFigures(Onhand& onhand, const Onhand* backend)
{
    if (backend) {
        onhand.checked = backend->checked;
        if (backend->id)
            onhand.id = backend->id;
        if (backend->sell)
            onhand.sell = backend->sell;
        if (backend->cost)
            onhand.cost = backend->cost;
    }
    if (!onhand.createdAt.isValid())
        onhand.createdAt = backend && backend->createdAt.isValid() ? backend->createdAt : QDateTime::currentDateTime();
}

} // namespace

namespace {

// The keys of owedStockFile that hold the promised returns and the copy of a lost file; every
// other key is a record's.
const QString kReturnsDueKey = QStringLiteral("returnsDue");
const QString kStockKeptAsideKey = QStringLiteral("keptAside");

} // namespace

void OnhandBloc::loadOwed()
{
    m_owed.clear();
    m_due.clear();
    m_keptAside.clear();
    const OwedFile::Read read = OwedFile::read(QDir(localStore().folder()).filePath(owedStockFile()));
    const QJsonObject& object = read.object;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        if (it.key() == kStockKeptAsideKey) {
            m_keptAside = it.value().toString();
            continue;
        }
        if (it.key() == kReturnsDueKey) {
            for (auto sale = entry.begin(); sale != entry.end(); ++sale) {
                const QJsonObject items = sale.value().toObject();
                QHash<QString, double> due;
                for (auto item = items.begin(); item != items.end(); ++item)
                    due.insert(item.key(), item.value().toDouble());
                if (!due.isEmpty())
                    m_due.insert(sale.key(), due);
            }
            continue;
        }
        Owed owed;
        owed.qty = entry.value(QStringLiteral("qty")).toDouble();
        if (entry.contains(QStringLiteral("doubtLevel"))) {
            owed.doubtLevel = entry.value(QStringLiteral("doubtLevel")).toDouble();
            owed.doubtBase = entry.value(QStringLiteral("doubtBase")).toDouble();
            owed.doubtQty = entry.value(QStringLiteral("doubtQty")).toDouble();
            owed.doubtUntil = entry.value(QStringLiteral("doubtUntil")).toInteger();
        }
        if (entry.contains(QStringLiteral("guardLevel"))) {
            owed.guardLevel = entry.value(QStringLiteral("guardLevel")).toDouble();
            owed.guardBase = entry.value(QStringLiteral("guardBase")).toDouble();
            owed.guardQty = entry.value(QStringLiteral("guardQty")).toDouble();
            owed.guardUntil = entry.value(QStringLiteral("guardUntil")).toInteger();
        }
        if (entry.contains(QStringLiteral("checkNow")))
            owed.checkNow = entry.value(QStringLiteral("checkNow")).toDouble();
        owed.fileLost = entry.value(QStringLiteral("fileLost")).toBool();
        if (entry.contains(QStringLiteral("savingLevel")))
            owed.savingLevel = entry.value(QStringLiteral("savingLevel")).toDouble();
        if (entry.contains(QStringLiteral("countLevel"))) {
            owed.countLevel = entry.value(QStringLiteral("countLevel")).toDouble();
            owed.countHolds = entry.value(QStringLiteral("countHolds")).toDouble();
            owed.countLine = entry.value(QStringLiteral("countLine")).toString();
            if (entry.contains(QStringLiteral("countDiffLevel")))
                owed.countDiffLevel = entry.value(QStringLiteral("countDiffLevel")).toDouble();
        }
        m_owed.insert(it.key(), owed);
    }
    bool changed = false;
    if (read.lost) {
        // What the file owed is not known: no unsent record is posted on a guess of it.
        m_keptAside = read.keptAside.isEmpty() ? owedStockFile() : read.keptAside;
        for (const auto& record : m_onhand.box()->valuesAs<Onhand>()) {
            if (record->isUploaded)
                continue;
            Owed owed;
            owed.qty = holdsMovementOnly(*record) ? record->onhandQty.value_or(0.0) : 0.0;
            owed.fileLost = true;
            m_owed.insert(siteProductKey(*record), owed);
        }
        changed = true;
    }
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        const auto record = m_onhand.first(0, it.key());
        // The last run stopped between keeping a change and saving the record it raised.
        if (it->savingLevel) {
            try {
                if (record && !sameQuantity(record->onhandQty.value_or(0.0), *it->savingLevel)) {
                    record->onhandQty = *it->savingLevel;
                    record->isUploaded = false;
                    record->isSynced = false;
                    record->save();
                }
                it->savingLevel.reset();
                changed = true;
            } catch (...) {
                logBlocError(
                    QStringLiteral("Error keeping the stock returned to %1: ").arg(it.key()), std::current_exception());
            }
        }
        // An entry owes only for an unsent record still held (a store started afresh holds none).
        if (record && ((!record->isUploaded && !it->owesNothing()) || it->guardLevel)) {
            ++it;
            continue;
        }
        it = m_owed.erase(it);
        changed = true;
    }
    if (changed)
        saveOwedOrLog();
}

void OnhandBloc::promiseReturn(const QString& saleGuid, const QHash<QString, double>& qtyBySiteProduct)
{
    if (qtyBySiteProduct.isEmpty())
        return;
    const std::optional<QHash<QString, double>> before
        = m_due.contains(saleGuid) ? std::optional(m_due.value(saleGuid)) : std::nullopt;
    m_due.insert(saleGuid, qtyBySiteProduct);
    try {
        saveOwed();
    } catch (...) {
        // Not promised unless stored: a later write of the file must not keep it after all.
        if (before)
            m_due.insert(saleGuid, *before);
        else
            m_due.remove(saleGuid);
        throw;
    }
}

void OnhandBloc::withdrawReturn(const QString& saleGuid)
{
    if (m_due.remove(saleGuid))
        saveOwed();
}

void OnhandBloc::keepOwed(const Onhand& onhand, const Owed& owed)
{
    const QString key = siteProductKey(onhand);
    if (owed.owesNothing())
        m_owed.remove(key);
    else
        m_owed.insert(key, owed);
    saveOwed();
    armHoldRead();
}

void OnhandBloc::saveOwed() const
{
    const QString path = QDir(localStore().folder()).filePath(owedStockFile());
    if (m_owed.isEmpty() && m_due.isEmpty()) {
        OwedFile::clear(path, "The stock owed to the backend could not be cleared.");
        return;
    }
    QJsonObject object;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        QJsonObject entry {{QStringLiteral("qty"), it->qty}};
        if (it->doubtLevel) {
            entry.insert(QStringLiteral("doubtLevel"), *it->doubtLevel);
            entry.insert(QStringLiteral("doubtBase"), it->doubtBase.value_or(0.0));
            entry.insert(QStringLiteral("doubtQty"), it->doubtQty);
            entry.insert(QStringLiteral("doubtUntil"), it->doubtUntil);
        }
        if (it->guardLevel) {
            entry.insert(QStringLiteral("guardLevel"), *it->guardLevel);
            entry.insert(QStringLiteral("guardBase"), it->guardBase);
            entry.insert(QStringLiteral("guardQty"), it->guardQty);
            entry.insert(QStringLiteral("guardUntil"), it->guardUntil);
        }
        if (it->checkNow)
            entry.insert(QStringLiteral("checkNow"), *it->checkNow);
        if (it->fileLost)
            entry.insert(QStringLiteral("fileLost"), true);
        if (it->savingLevel)
            entry.insert(QStringLiteral("savingLevel"), *it->savingLevel);
        if (it->countLevel) {
            entry.insert(QStringLiteral("countLevel"), *it->countLevel);
            entry.insert(QStringLiteral("countHolds"), it->countHolds);
            entry.insert(QStringLiteral("countLine"), it->countLine);
            if (it->countDiffLevel)
                entry.insert(QStringLiteral("countDiffLevel"), *it->countDiffLevel);
        }
        object.insert(it.key(), entry);
    }
    if (!m_keptAside.isEmpty()
        && std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& owed) { return owed.fileLost; }))
        object.insert(kStockKeptAsideKey, m_keptAside);
    if (!m_due.isEmpty()) {
        QJsonObject due;
        for (auto sale = m_due.begin(); sale != m_due.end(); ++sale) {
            QJsonObject items;
            for (auto item = sale->begin(); item != sale->end(); ++item)
                items.insert(item.key(), item.value());
            due.insert(sale.key(), items);
        }
        object.insert(kReturnsDueKey, due);
    }
    OwedFile::replace(path, object, "The stock owed to the backend could not be written.");
}

OnhandBloc::Owed OnhandBloc::heldOnly(const Owed& owed)
{
    Owed held;
    held.guardLevel = owed.guardLevel;
    held.guardBase = owed.guardBase;
    held.guardQty = owed.guardQty;
    held.guardUntil = owed.guardUntil;
    return held;
}

std::vector<std::shared_ptr<Onhand>> OnhandBloc::levelsToReadBack() const
{
    std::vector<std::shared_ptr<Onhand>> records;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (!it->guardLevel)
            continue;
        if (auto record = m_onhand.first(0, it.key()); record && record->isUploaded)
            records.push_back(std::move(record));
    }
    return records;
}

OnhandBloc::Owed OnhandBloc::owedEntry(const Onhand& onhand) const
{
    // Only an unsent record owes anything: one the backend gave or took again (a download, a
    // store started afresh) leaves an old entry behind.
    if (onhand.isUploaded) {
        // Sent, and held against another till's post applied late over it.
        const auto found = m_owed.find(siteProductKey(onhand));
        return found != m_owed.end() ? heldOnly(*found) : Owed {};
    }
    if (const auto found = m_owed.find(siteProductKey(onhand)); found != m_owed.end())
        return *found;
    Owed owed;
    if (holdsMovementOnly(onhand))
        owed.qty = onhand.onhandQty.value_or(0.0);
    return owed;
}

double OnhandBloc::owedOf(const Onhand& onhand) const
{
    return owedEntry(onhand).qty;
}

void OnhandBloc::owe(const std::shared_ptr<Onhand>& onhand, double qty, const QString& ofSale)
{
    const QString key = siteProductKey(*onhand);
    Owed owed = owedEntry(*onhand);
    const bool levelToPost = !onhand->isUploaded && !holdsMovementOnly(*onhand) && sameQuantity(owed.qty, 0.0)
        && !owed.doubtLevel && !owed.guardLevel;
    const double level = onhand->onhandQty.value_or(0.0) + qty;
    if (!levelToPost)
        owed.qty += qty;
    // Kept first, with the level the record is about to be saved at: a till stopped before the
    // save raises the record when it starts again; one stopped after it finds the record raised.
    owed.savingLevel = level;
    m_owed.insert(key, owed);
    if (const auto due = m_due.find(ofSale); due != m_due.end()) {
        due->remove(key);
        if (due->isEmpty())
            m_due.erase(due);
    }
    saveOwed();
    halt_point::pass("stock return owed");
    onhand->onhandQty = level;
    onhand->isUploaded = false;
    onhand->isSynced = false;
    onhand->save();
    owed.savingLevel.reset();
    keepOwed(*onhand, owed);
}

void OnhandBloc::countedWhileOwed(const std::shared_ptr<Onhand>& onhand, double count, const QString& lineGuid)
{
    Owed owed = owedEntry(*onhand);
    // The count is the level now, whatever another till wrote over a change held: the hold ends.
    if (owed.guardLevel) {
        endHold(owed);
        if (sameQuantity(owed.qty, 0.0) && !owed.doubtLevel) {
            keepOwed(*onhand, owed);
            // Nothing left to post: the take carries the count.
            if (owed.owesNothing()) {
                onhand->isUploaded = true;
                onhand->isSynced = true;
            }
            return;
        }
    }
    if (sameQuantity(owed.qty, 0.0) && !owed.doubtLevel)
        return;
    owed.countLevel = count;
    owed.countHolds = owed.qty;
    owed.countDiffLevel.reset();
    owed.countLine = lineGuid;
    m_owed.insert(siteProductKey(*onhand), owed);
    saveOwed();
}

QCoro::Task<void> OnhandBloc::levelsBeforeCount(QString siteGuid, std::vector<std::shared_ptr<StockTakeLine>> counted)
{
    const OwnerGuard alive(this);
    // A post of owed stock out now may have landed or not: a level read meanwhile could not tell
    // what the take's line moves from. The line itself waits for its answer, and so does the read.
    if (level_moves::owedPostsOut() > 0) {
        co_await level_moves::awaitOwedPosts();
        if (!alive)
            co_return;
    }
    std::vector<std::shared_ptr<Onhand>> figures;
    try {
        figures = co_await HttpUtility().getOnhand(siteGuid);
    } catch (...) {
        logBlocError(QStringLiteral("The backend's stock of %1 before the count cannot be read: ").arg(siteGuid),
            std::current_exception());
        co_return;
    }
    if (!alive)
        co_return;
    bool changed = false;
    for (const auto& line : counted) {
        if (!line || !line->guid || !line->productGuid || line->isUploaded)
            continue;
        const auto record = onhandOf(siteGuid, *line->productGuid);
        const auto backend = backendFigureOf(figures, siteGuid, line->productGuid);
        if (!record || !backend || !record->key())
            continue;
        const double count = line->actual.value_or(0.0);
        const double byDifference = backend->onhandQty.value_or(0.0) + count - line->expected.value_or(0.0);
        const QString key = siteProductKey(*record);
        try {
            Owed owed = m_owed.value(key);
            // A post of the change whose answer was lost may be in the level read or land later:
            // the level tells nothing of the line's move, and the count is judged by its own
            // figures.
            if (!owed.countLevel || owed.countLine != *line->guid || owed.doubtLevel)
                continue;
            owed.countDiffLevel = byDifference;
            m_owed.insert(key, owed);
            saveOwed();
            changed = true;
        } catch (...) {
            logBlocError(QStringLiteral("Error keeping the stock counted of %1: ").arg(*line->productGuid),
                std::current_exception());
        }
    }
    if (changed)
        notify();
}

bool OnhandBloc::countLineTaken(const Owed& owed)
{
    ServiceRegistry& services = ServiceRegistry::current();
    if (!services.has<StockTakeBloc>())
        return false;
    const auto line = services.get<StockTakeBloc>().lineByGuid(owed.countLine);
    return !line || line->isUploaded;
}

std::vector<std::shared_ptr<Onhand>> OnhandBloc::countsToReadBack() const
{
    std::vector<std::shared_ptr<Onhand>> records;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (!it->countLevel || it->flagged() || !countLineTaken(*it))
            continue;
        if (auto record = m_onhand.first(0, it.key()); record && !record->isUploaded)
            records.push_back(std::move(record));
    }
    return records;
}

QCoro::Task<void> OnhandBloc::takeBackendLevels(QString siteGuid, QStringList productGuids)
{
    const OwnerGuard alive(this);
    const auto lacksLevel = [&](const QString& productGuid) {
        const auto record = onhandOf(siteGuid, productGuid);
        return !record || (holdsMovementOnly(*record) && !record->isUploaded);
    };
    productGuids.removeIf([&](const QString& productGuid) { return !lacksLevel(productGuid); });
    if (productGuids.isEmpty())
        co_return;
    std::vector<std::shared_ptr<Onhand>> figures;
    try {
        figures = co_await HttpUtility().getOnhand(siteGuid);
    } catch (...) {
        logBlocError(
            QStringLiteral("The backend's stock of %1 cannot be read: ").arg(siteGuid), std::current_exception());
        co_return;
    }
    if (!alive)
        co_return;
    for (const QString& productGuid : productGuids) {
        // Read again: a download or a return may have filled it while the backend was asked.
        if (!lacksLevel(productGuid))
            continue;
        try {
            const auto backend = backendFigureOf(figures, siteGuid, productGuid);
            auto record = onhandOf(siteGuid, productGuid);
            if (!record) {
                if (backend)
                    m_onhand.add(backend);
                continue;
            }
            const Owed owed = owedEntry(*record);
            record->onhandQty = (backend ? backend->onhandQty.value_or(0.0) : 0.0) + owed.qty;
            takeBackendFigures(*record, backend.get());
            // A level now, owing its movement still.
            keepOwed(*record, owed);
            record->save();
        } catch (...) {
            logBlocError(
                QStringLiteral("Error keeping the stock level of %1: ").arg(productGuid), std::current_exception());
        }
    }
}

QCoro::Task<void> OnhandBloc::sendOwed(std::shared_ptr<Onhand> onhand)
{
    const OwnerGuard alive(this);
    const QString siteGuid = guidOr0000(onhand->sguid);
    const QString productGuid = onhand->productGuid.value_or(QString());
    const QString key = siteProductKey(siteGuid, productGuid);
    for (int round = 0; round < 3; ++round) {
        {
            const Owed owed = owedEntry(*onhand);
            // A person settles it; a post now would stand on a guess.
            if (owed.flagged())
                co_return;
            // The backend may still apply the post whose answer was lost: a read now could not tell.
            if (owed.doubtLevel && now() < owed.doubtUntil)
                co_return;
            // A count holds the change: the level can tell what is still owed only once the backend
            // has taken the count.
            if (owed.countLevel && !countLineTaken(owed))
                co_return;
        }
        // The level is read and posted back: this till's own writes still out (a sale's lines
        // going up as the network returns, a stock take's counts) would land between the two and
        // be overwritten. They go first; a change left waiting goes with the next upload pass.
        QElapsedTimer waited;
        waited.start();
        while (ownWritesOut()) {
            if (waited.elapsed() > kOwnWritesWaitMs)
                co_return;
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            if (!alive)
                co_return;
        }
        // A sale of this till's whose answer was lost may be in the backend's level or not: the
        // level read could not tell what the change goes on, nor could a level held on it tell
        // what the sale moves once it is known as sent. The upload pass settles the sale first.
        if (unsentSalesOf(siteGuid, productGuid).inDoubt)
            co_return;
        // And the writes that move levels at the backend wait from the read to the answer.
        const level_moves::OwedPost reading;
        followUnsentNow();
        const double soldBefore = m_soldSent.value(key);
        std::vector<std::shared_ptr<Onhand>> figures;
        try {
            figures = co_await HttpUtility().getOnhand(siteGuid);
            if (!alive)
                co_return;
        } catch (...) {
            logBlocError(
                QStringLiteral("Stock owed of %1 kept until the backend's stock can be read: ").arg(productGuid),
                std::current_exception());
            co_return;
        }
        // A line of this till's sales or voids that the backend has not taken moves the level as
        // it lands, before the post or after it: a level posted now could not be told from the one
        // it was posted over. The lines go first, and the next pass reads the level again.
        try {
            if (co_await ownLinesUnsent(siteGuid, productGuid) || !alive)
                co_return;
        } catch (...) {
            logBlocError(QStringLiteral("Stock owed of %1 kept until this till's sales are read: ").arg(productGuid),
                std::current_exception());
            co_return;
        }
        // One of the product's own (a sale answered meanwhile, one whose answer was lost, one that
        // may be going now) leaves the level read proving nothing of it: read again, nothing posted
        // or judged on this one.
        const UnsentSales unsentAfter = unsentSalesOf(siteGuid, productGuid);
        if (unsentAfter.inDoubt || !sameQuantity(soldBefore, m_soldSent.value(key))
            || (!sameQuantity(unsentAfter.qty, 0.0) && ownWritesOut()))
            continue;
        // A sale of this till's still going out may or may not be in the level read.
        const bool ownMovedWhileRead = ownWritesOut();
        const auto backend = backendFigureOf(figures, siteGuid, onhand->productGuid);
        const bool movementOnly = holdsMovementOnly(*onhand);
        Owed owed = owedEntry(*onhand);
        // A count completed while the level was read holds the change: nothing of it is judged or
        // posted before the take's line is taken.
        if (owed.countLevel && !countLineTaken(owed))
            co_return;
        // The level beneath the change: the backend's; where the backend holds none, the one the
        // till holds (nothing for a record that holds a movement alone).
        const double base = backend ? backend->onhandQty.value_or(0.0)
                                    : (movementOnly ? 0.0 : onhand->onhandQty.value_or(0.0) - owed.qty);
        try {
            if (owed.countLevel) {
                // The count is taken: at the count, it held the change (and a post whose answer was
                // lost, landed or not); at the count less the change, the backend moved by the
                // line's difference and the change is owed on top. Any other level proves neither.
                const double count = *owed.countLevel;
                const double byDifference = owed.countDiffLevel.value_or(count - owed.countHolds);
                const double now = backend ? base : 0.0;
                const bool held = sameQuantity(now, count);
                // The count is the level now: a change held before it is in it.
                endHold(owed);
                if (!held && !sameQuantity(now, byDifference)) {
                    owed.doubtLevel = count;
                    owed.doubtBase = byDifference;
                    owed.doubtQty = count - byDifference;
                    owed.doubtUntil = 0;
                    owed.checkNow = now;
                    owed.countLevel.reset();
                    owed.countHolds = 0;
                    owed.countDiffLevel.reset();
                    owed.countLine.clear();
                    keepOwed(*onhand, owed);
                    qCWarning(lcBlocs).noquote()
                        << QStringLiteral(
                               "Stock of %1 counted at %2 while %3 was owed is to check: the backend holds %4")
                               .arg(productGuid, formValue(count), formValue(owed.qty), formValue(now));
                    notify();
                    co_return;
                }
                // Set to the count: what it held is in it, and a level it dropped (a sale the till
                // had not seen) is owed back.
                if (held && !sameQuantity(now, byDifference))
                    owed.qty += byDifference - count;
                qCInfo(lcBlocs).noquote()
                    << QStringLiteral("Stock of %1 counted at %2: the backend holds %3, %4 still owed")
                           .arg(productGuid, formValue(count), formValue(now), formValue(owed.qty));
                owed.countLevel.reset();
                owed.countHolds = 0;
                owed.countDiffLevel.reset();
                owed.countLine.clear();
                owed.doubtLevel.reset();
                owed.doubtBase.reset();
                owed.doubtQty = 0;
                owed.doubtUntil = 0;
                keepOwed(*onhand, owed);
                // The till's figure is the one the backend holds once what is owed is on it.
                if (!movementOnly && onhand->isInBox()) {
                    onhand->onhandQty = now + owed.qty;
                    onhand->save();
                }
            }
            if (owed.doubtLevel) {
                // The last post's answer never came: the level the backend holds now tells, when
                // it is the one posted or the one the post started from; any other proves nothing.
                const double posted = *owed.doubtLevel;
                const bool landed = backend && sameQuantity(base, posted);
                const bool notLanded = !landed
                    && (backend ? sameQuantity(base, owed.doubtBase.value_or(0.0))
                                : sameQuantity(owed.doubtBase.value_or(0.0), 0.0));
                if (!landed && !notLanded) {
                    // The check is of the doubt alone: a person's answer is of one post, and the
                    // level the check shows holds whatever became of those taken before it.
                    endHold(owed);
                    owed.checkNow = base;
                    keepOwed(*onhand, owed);
                    qCWarning(lcBlocs).noquote()
                        << QStringLiteral("Stock level %1 posted for %2 from %3 is to check: the backend holds %4")
                               .arg(formValue(posted), productGuid, formValue(owed.doubtBase.value_or(0.0)),
                                   formValue(base));
                    notify();
                    co_return;
                }
                if (landed) {
                    owed.qty -= owed.doubtQty;
                    holdTaken(owed, posted, owed.doubtBase.value_or(0.0), owed.doubtQty, key, soldBefore);
                }
                qCInfo(lcBlocs).noquote()
                    << QStringLiteral("Stock level %1 posted for %2 %3")
                           .arg(formValue(posted), productGuid,
                               landed ? QStringLiteral("had landed") : QStringLiteral("had not landed"));
                owed.doubtLevel.reset();
                owed.doubtBase.reset();
                owed.doubtQty = 0;
                owed.doubtUntil = 0;
                keepOwed(*onhand, owed);
            }
            if (owed.guardLevel) {
                // The level held has followed this till's sales marked sent; the unsent ones may
                // all have reached the backend already (an answer lost, or not stored).
                const double held = *owed.guardLevel;
                const UnsentSales unsent = unsentSalesOf(siteGuid, productGuid);
                const bool agrees = backend
                    && (sameQuantity(base, held)
                        || (!sameQuantity(unsent.qty, 0.0) && sameQuantity(base, held - unsent.qty)));
                if (!agrees && (ownMovedWhileRead || unsent.inDoubt)) {
                    // This till's own sales may explain the level: read again by the next pass,
                    // with nothing judged or posted on this read.
                    co_return;
                }
                if (!agrees) {
                    if (sameQuantity(owed.guardQty, 0.0)) {
                        // What was taken adds up to nothing: a post over it lost nothing.
                        endHold(owed);
                        keepOwed(*onhand, owed);
                    } else {
                        // Written over since, by a post on top of it or by one that left before it:
                        // no read can tell. Owed again until a person says which.
                        // The record first: unsent, it keeps the entry a start would drop for a
                        // record sent.
                        if (onhand->isUploaded && onhand->isInBox()) {
                            onhand->isUploaded = false;
                            onhand->isSynced = false;
                            onhand->save();
                            if (!co_await recordStored(onhand))
                                co_return;
                        }
                        owed.qty += owed.guardQty;
                        owed.doubtLevel = held;
                        owed.doubtBase = owed.guardBase;
                        owed.doubtQty = owed.guardQty;
                        owed.doubtUntil = 0;
                        endHold(owed);
                        owed.checkNow = base;
                        keepOwed(*onhand, owed);
                        qCWarning(lcBlocs).noquote()
                            << QStringLiteral("Stock level %1 posted for %2 from %3 is to check: the backend holds %4")
                                   .arg(formValue(held), productGuid, formValue(*owed.doubtBase), formValue(base));
                        notify();
                        co_return;
                    }
                } else if (now() >= owed.guardUntil) {
                    endHold(owed);
                    keepOwed(*onhand, owed);
                }
            }
            if (sameQuantity(owed.qty, 0.0)) {
                // The record first: one stored as sent leaves any entry of it stale, while an
                // entry gone before the record is stored would leave its level to be posted as
                // the till's own.
                if (movementOnly)
                    onhand->onhandQty = base;
                takeBackendFigures(*onhand, backend.get());
                onhand->isUploaded = true;
                onhand->isSynced = true;
                if (onhand->isInBox()) {
                    onhand->save();
                    if (!co_await recordStored(onhand))
                        co_return;
                }
                keepOwed(*onhand, heldOnly(owed));
                co_return;
            }
        } catch (...) {
            logBlocError(
                QStringLiteral("Error keeping the stock owed of %1: ").arg(productGuid), std::current_exception());
            co_return;
        }
        const double sentQty = owed.qty;
        const double level = base + sentQty;
        Onhand sent(static_cast<const OnhandFields&>(*onhand));
        sent.onhandQty = level;
        if (backend)
            sent.checked = backend->checked;
        const FormFields form = onhandForm(sent);
        // In doubt on the disk before it leaves: a till stopped while the post is out, or before
        // its answer is kept, settles it by the level it finds next time, never by posting the
        // change again over a level that holds it already.
        try {
            Owed doubt = owedEntry(*onhand);
            doubt.doubtLevel = level;
            doubt.doubtBase = base;
            doubt.doubtQty = sentQty;
            // Out until the client gives up, and then two more timeouts for a backend still at it,
            // as a write in doubt is held back.
            doubt.doubtUntil = now() + qint64(requestTimeouts().other.count()) + inDoubtHoldMs();
            keepOwed(*onhand, doubt);
        } catch (...) {
            logBlocError(QStringLiteral("Stock owed of %1 kept until it can be marked as sent: ").arg(productGuid),
                std::current_exception());
            co_return;
        }
        halt_point::pass("stock owed posting");
        const WriteResult result = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/onhand"), form);
        halt_point::pass("stock owed answered");
        if (!alive)
            co_return;
        try {
            Owed now = owedEntry(*onhand);
            if (result.outcomeUnknown) {
                now.doubtUntil = this->now() + inDoubtHoldMs();
                keepOwed(*onhand, now);
                co_return;
            }
            now.doubtLevel.reset();
            now.doubtBase.reset();
            now.doubtQty = 0;
            if (result.succeeded) {
                // What was owed while the post was out is owed still, on top of the level sent.
                now.qty -= sentQty;
                if (now.countLevel) {
                    // A count made while it was out holds what it sent, which landed first: the
                    // take's line waits for this answer, and moves the level from the one posted
                    // or sets it to the count. The count is the level now, so nothing of the
                    // change is held against another till's post (as countedWhileOwed ends a
                    // hold); the levels it is judged by are read only after this answer
                    // (levelsBeforeCount). What is still owed waits for the line to be taken.
                    now.countHolds -= sentQty;
                    if (sameQuantity(now.qty, 0.0)) {
                        now.countLevel.reset();
                        now.countHolds = 0;
                        now.countDiffLevel.reset();
                        now.countLine.clear();
                    }
                } else if (!sameQuantity(sentQty, 0.0)) {
                    holdTaken(now, level, base, sentQty, key, soldBefore);
                }
                const bool settled = sameQuantity(now.qty, 0.0);
                if (movementOnly)
                    onhand->onhandQty = level + (settled ? 0.0 : now.qty);
                takeBackendFigures(*onhand, backend.get());
                if (!settled)
                    keepOwed(*onhand, now);
                // Settled: the hold goes first, so that a stop before the record is stored as
                // sent finds the change held and owing nothing, never a level of its own to post.
                else if (now.guardLevel) {
                    keepOwed(*onhand, heldOnly(now));
                    halt_point::pass("stock owed held");
                }
                onhand->isUploaded = settled;
                onhand->isSynced = settled;
                if (onhand->isInBox())
                    onhand->save();
                if (settled) {
                    if (onhand->isInBox() && !co_await recordStored(onhand))
                        co_return;
                    halt_point::pass("stock owed sent stored");
                    keepOwed(*onhand, heldOnly(now));
                    co_return;
                }
                continue;
            }
            // A refusal or a post that never left: the change is owed as it was.
            keepOwed(*onhand, now);
        } catch (...) {
            logBlocError(QStringLiteral("Error updating onhand after cloud sync: "), std::current_exception());
        }
        co_return;
    }
}

QCoro::Task<bool> OnhandBloc::recordStored(std::shared_ptr<Onhand> onhand)
{
    const OwnerGuard alive(this);
    const QString key = siteProductKey(*onhand);
    const auto entry = [this, &key] {
        const auto found = m_owed.constFind(key);
        return found != m_owed.cend() ? std::optional(*found) : std::nullopt;
    };
    const std::optional<Owed> before = entry();
    const bool uploaded = onhand->isUploaded;
    const bool sameStore = co_await flushedInTheSameStore(m_onhand.box());
    if (!alive || !sameStore)
        co_return false;
    co_return entry() == before && onhand->isUploaded == uploaded;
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
    ++m_postsOut;
    struct Landed
    {
        const Record* record;
        QPointer<OnhandBloc> owner;
        ~Landed()
        {
            in_flight::mark(record, false);
            if (owner)
                --owner->m_postsOut;
        }
    } landed {onhand.get(), this};
    const Owed owed = owedEntry(*onhand);
    if (!owed.owesNothing() || holdsMovementOnly(*onhand)) {
        co_await sendOwed(onhand);
        co_return;
    }
    // The answer marks only the level it sent: a return booked while the post was out (a void's
    // items back) changed the level, and that level is posted next.
    for (int round = 0;; ++round) {
        const std::optional<double> sent = onhand->onhandQty;
        const FormFields form = onhandForm(*onhand);
        const WriteResult result = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/onhand"), form);
        if (!alive)
            co_return;
        if (!result.succeeded)
            co_return;
        if (onhand->onhandQty == sent)
            break;
        if (round == 2)
            co_return;
    }
    try {
        onhand->isUploaded = true;
        onhand->isSynced = true;
        if (onhand->isInBox())
            onhand->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating onhand after cloud sync: "), std::current_exception());
    }
}

QList<OnhandBloc::Check> OnhandBloc::toCheck() const
{
    QList<Check> checks;
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (!it->flagged())
            continue;
        const auto record = m_onhand.first(0, it.key());
        Check check;
        check.key = it.key();
        check.productGuid = record ? record->productGuid.value_or(QString()) : it.key().section(QLatin1Char('/'), 1);
        check.base = it->doubtBase.value_or(0.0);
        check.posted = it->doubtLevel.value_or(record ? record->onhandQty.value_or(0.0) : 0.0);
        check.backendNow = it->checkNow;
        check.owed = it->doubtLevel ? it->doubtQty : it->qty;
        check.fileLost = it->fileLost;
        checks.append(check);
    }
    std::sort(checks.begin(), checks.end(), [](const Check& a, const Check& b) { return a.key < b.key; });
    return checks;
}

void OnhandBloc::settleCheck(const QString& key, bool landed)
{
    const auto found = m_owed.find(key);
    const auto record = m_onhand.first(0, key);
    if (found == m_owed.end() || !found->flagged() || !record)
        return;
    Owed owed = *found;
    if (owed.fileLost) {
        // "Landed": the backend's level stands and nothing is owed; else the till's level is posted.
        owed = {};
        if (landed) {
            record->isUploaded = true;
            record->isSynced = true;
            record->save();
            m_onhand.box()->flush();
        }
    } else {
        if (landed)
            owed.qty -= owed.doubtQty;
        const std::optional<double> backendNow = owed.checkNow;
        owed.doubtLevel.reset();
        owed.doubtBase.reset();
        owed.doubtQty = 0;
        owed.doubtUntil = 0;
        owed.checkNow.reset();
        // Nothing left to post: the record takes the backend's level as read, never posting its own.
        if (sameQuantity(owed.qty, 0.0) && backendNow) {
            record->onhandQty = *backendNow;
            record->isUploaded = true;
            record->isSynced = true;
            record->save();
            m_onhand.box()->flush();
        }
    }
    qCInfo(lcBlocs).noquote() << QStringLiteral("Stock owed of %1 checked: %2")
                                     .arg(
                                         key, landed ? QStringLiteral("had landed") : QStringLiteral("had not landed"));
    keepOwed(*record, owed);
    if (std::none_of(m_owed.begin(), m_owed.end(), [](const Owed& entry) { return entry.fileLost; })
        && !m_keptAside.isEmpty()) {
        m_keptAside.clear();
        saveOwed();
    }
    notify();
}
