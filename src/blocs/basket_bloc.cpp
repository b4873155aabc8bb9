/*
 * Runs the till's baskets and their lines: opening, pricing, parking, refunding, voiding and
 * discarding them in the local boxes, and sending them to the backend. Ordinary edits go through
 * touchAndSave, which lowers the upload flags; sendRecord raises them again if the record is still
 * the version it sent. A removal the backend must hear of is marked with deletedAt first, and
 * sendPendingDeletes repeats the DELETEs that failed. Lines hang on a basket by basketGuid and on
 * a composite line by parent, and the lookups built in the constructor serve both relations. Voids
 * and refunds also reach into the tender, customer and stock services.
 */
#include "blocs/basket_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/pending_uploads.h"
#include "backend/write_through.h"
#include "blocs/catalogue_write.h"
#include "blocs/community_bloc.h"
#include "blocs/current_records.h"
#include "blocs/document_numbers.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_value.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

// One clock for the whole process, held in a function-local static so that it exists before its
// first use. madeNow reads it and setClock replaces it, for all instances of the bloc together.
std::function<QDateTime()>& madeClock()
{
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

// The status lookup is keyed by the number written as text, which is why callers ask for the group
// "1" or for QString::number of a status.
std::optional<QString> basketStatusKey(const Basket& basket)
{
    if (!basket.status)
        return std::nullopt;
    return QString::number(*basket.status);
}

// Whether a basket may be parked, from its record or its stored status; where the bytes cannot
// tell, yes, and the record built then says.
bool mayBeParked(const Record* built, const StoreValue* stored)
{
    // A record that is already built decides alone, as it may be newer than its stored bytes.
    // Without one, a stored integer is compared, a stored null means no, and a missing value or
    // another kind of value means yes, to be checked on the built record by parkedBaskets.
    if (built) {
        const auto* basket = dynamic_cast<const Basket*>(built);
        return basket && basket->status == BasketStatus::parked;
    }
    if (!stored)
        return true;
    if (stored->kind() == ValueKind::Int)
        return stored->toInt() == qint64(BasketStatus::parked);
    return stored->kind() != ValueKind::Null;
}

bool basketIsLive(const Composite& row)
{
    return !row.deletedAt.isValid();
}

// An unset live text does not equal "1", so a product without the field is not sellable.
bool basketProductIsSellable(const Product& product)
{
    return product.live == QStringLiteral("1") && !product.deletedAt.isValid();
}

// Changes the record in memory alone; the caller has to save it. Both flags go down so that the
// upload pass picks the basket up, and the new stamp is what mostRecentOpenBasket compares.
void touchBasketRecord(Basket& basket)
{
    basket.updatedAt = QDateTime::currentDateTime();
    basket.isSynced = false;
    basket.isUploaded = false;
}

void touchLineRecord(BasketLine& line)
{
    line.updatedAt = QDateTime::currentDateTime();
    line.isSynced = false;
    line.isUploaded = false;
}

// The number as the till writes it in a refusal: no trailing zeros.
QString basketPlainNumber(double value)
{
    // Fifteen significant digits hide the binary remainder of a sum: 12.50 is written as 12.5, and
    // 0.1 + 0.2 as 0.3.
    return QString::number(value, 'g', 15);
}

QString basketFormLogLine(const FormFields& form)
{
    QStringList pairs;
    for (const auto& [key, value] : form.pairs())
        pairs << key + QStringLiteral(": ") + value;
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The device a basket made here carries: start-up tells this till's stopped payments by it.
std::optional<QString> thisDevice()
{
    // An empty installation guid becomes no value at all, so that callers can tell a missing
    // device from a real one and keep what the basket already carried.
    const QString guid = LocalConfigBloc::installationGuid();
    return guid.isEmpty() ? std::nullopt : std::optional<QString>(guid);
}

// Without a screen to show it on, the message goes to the debug log, so a refusal in a flow
// without a screen still leaves a trace.
void showBasketToast(HelperContext& context, const QString& message, const QString& title)
{
    if (ScreenContext* screen = context.screenContext())
        screen->showToast(message, title, ScreenToastKind::error);
    else
        qCDebug(lcBlocs).noquote() << title + QStringLiteral(": ") + message;
}

// The records of the box marked deleted, in key order, found through the box's deletes index:
// only they are built. The index's first scan reads a slice of the box per event-loop turn.
template<class T> QCoro::Task<std::vector<std::shared_ptr<T>>> markedDeleted(Box* box)
{
    PendingDeletes& pending
        = *co_await PendingDeletes::whenSeeded(box, storedFieldNumber<T>("deletedAt"), [](const Record& record) {
              const auto* typed = dynamic_cast<const T*>(&record);
              return typed && typed->deletedAt.isValid();
          });
    std::vector<std::shared_ptr<T>> out;
    for (const BoxKey& key : pending.keys()) {
        // The index names candidates by key. The record is fetched and its deletedAt tested again,
        // so a key whose record is gone or no longer marked is passed over.
        if (auto record = box->getAs<T>(key); record && record->deletedAt.isValid())
            out.push_back(std::move(record));
    }
    co_return out;
}

} // namespace

BasketBloc::BasketBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    // Every lookup names its stored field: a year of sales is indexed without building its records.
    , m_baskets(bindBox(QStringLiteral("basketBox")),
          std::vector<IndexedBox<Basket>::Lookup> {{"guid", [](const Basket& b) { return b.guid; }},
              {"originalGuid", [](const Basket& b) { return b.originalGuid; }},
              {"status", basketStatusKey, nullptr, true}})
    , m_lines(bindBox(QStringLiteral("basketLineBox")),
          std::vector<IndexedBox<BasketLine>::Lookup> {{"basketGuid", [](const BasketLine& l) { return l.basketGuid; }},
              {"parent", [](const BasketLine& l) { return l.parent; }}})
    , m_products(bindBox(QStringLiteral("productBox")),
          std::vector<IndexedBox<Product>::Lookup> {
              {"guid", [](const Product& p) { return p.guid; }}, {"sku", [](const Product& p) { return p.sku; }}})
    , m_composites(bindBox(QStringLiteral("compositeBox")),
          std::vector<IndexedBox<Composite>::Lookup> {{"parentGuid", [](const Composite& c) { return c.parentGuid; }}})
    , m_barcodes(bindBox(QStringLiteral("barcodeBox")),
          std::vector<IndexedBox<Barcode>::Lookup> {{"barcode", [](const Barcode& b) { return b.barcode; }}})
    , m_userBox(bindBox(QStringLiteral("userBox")))
    , m_siteBox(bindBox(QStringLiteral("siteBox")))
{
    notify();
}

BasketBloc::~BasketBloc() = default;

std::shared_ptr<Basket> BasketBloc::basketByGuid(const std::optional<QString>& guid) const
{
    return m_baskets.first(0, guid);
}

// Gives the lines of the basket that are not marked deleted. Numbering, counting, voiding and
// refund shares build on it, so a line waiting for its DELETE no longer weighs in any of them. A
// basket without a guid has no lines.
std::vector<std::shared_ptr<BasketLine>> BasketBloc::linesOf(const Basket& basket) const
{
    if (!basket.guid)
        return {};
    // A line written to the box would have waited for its opening: while it is still being read,
    // a basket made since has none, and the till's first basket waits for no sales history; nor,
    // while the lookup is still made behind, for the rest of it.
    const bool madeBeforeLookup = m_madeBeforeLinesLookup.contains(*basket.guid);
    if (madeBeforeLookup && m_lines.box()->isOpening())
        return {};
    std::vector<std::shared_ptr<BasketLine>> out;
    for (const auto& line : madeBeforeLookup ? m_lines.groupSoFar(0, *basket.guid) : m_lines.group(0, *basket.guid)) {
        if (!line->deletedAt.isValid())
            out.push_back(line);
    }
    return out;
}

QCoro::Task<void> BasketBloc::whenLineLookupMade()
{
    const OwnerGuard alive(this);
    const QString name = m_lines.box()->name();
    co_await localStore().whenOpen(name);
    // Looked at every frame's time: the slices run in the turns between.
    const std::chrono::milliseconds frame(16);
    // Ends when the lookup is made or the bloc is gone. A run behind the screens that stopped
    // without finishing is started again on the next turn, so the wait does not depend on a single
    // run.
    while (alive && !m_lines.isSeeded(0)) {
        if (!m_lines.isSeedingBehind(0))
            m_lines.seedBehind(0);
        co_await QCoro::sleepFor(frame);
    }
}

// The lookup goes by the parent's guid alone and does not look at the basket. A refund line whose
// parent was not among the copied lines keeps the guid of the sale's line, so the group can hold
// lines of another basket; callers compare basketGuid before they change or remove one.
std::vector<std::shared_ptr<BasketLine>> BasketBloc::componentLinesOf(const BasketLine& parentLine) const
{
    if (!parentLine.guid)
        return {};
    std::vector<std::shared_ptr<BasketLine>> out;
    for (const auto& line : m_lines.group(1, *parentLine.guid)) {
        if (!line->deletedAt.isValid())
            out.push_back(line);
    }
    return out;
}

std::shared_ptr<Product> BasketBloc::productByGuid(const std::optional<QString>& guid) const
{
    return m_products.first(0, guid);
}

// A sku need not be unique, so every sellable match is returned and the choice is left to the
// caller.
std::vector<std::shared_ptr<Product>> BasketBloc::sellableProductsBySku(const QString& sku) const
{
    std::vector<std::shared_ptr<Product>> out;
    for (const auto& product : m_products.group(1, sku)) {
        if (basketProductIsSellable(*product))
            out.push_back(product);
    }
    return out;
}

std::vector<std::shared_ptr<Barcode>> BasketBloc::barcodesByCode(const QString& code) const
{
    std::vector<std::shared_ptr<Barcode>> out;
    for (const auto& barcode : m_barcodes.group(0, code)) {
        if (!barcode->deletedAt.isValid())
            out.push_back(barcode);
    }
    return out;
}

// Rows marked deleted are included. compositeReferencePrice and componentQtyPerParent filter them
// with basketIsLive, and a new caller has to do the same.
std::vector<std::shared_ptr<Composite>> BasketBloc::compositeRowsOf(const std::optional<QString>& compositeGuid) const
{
    if (!compositeGuid)
        return {};
    return m_composites.group(0, *compositeGuid);
}

QDateTime BasketBloc::madeNow()
{
    return madeClock()();
}

void BasketBloc::setClock(std::function<QDateTime()> clock)
{
    // An empty function would throw when called, so it puts the system clock back instead.
    madeClock() = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

// Needs a signed-in site and a signed-in user and throws when either is missing. The exception is
// logged here and passed on, because a till without a basket cannot go on and the caller has to
// know.
QCoro::Task<std::shared_ptr<Basket>> BasketBloc::createBasket(HelperContext context)
{
    try {
        const auto site = firstSignedIn<Site>(*m_siteBox);
        if (!site)
            throw NoCurrentRecord("No signed-in site.");
        const auto user = firstSignedIn<User>(*m_userBox);
        if (!user)
            throw NoCurrentRecord("No signed-in user.");
        auto basket = std::make_shared<Basket>(BasketFields {.id = randomLocalId(),
            .guid = newGuid(),
            .sguid = guidOr0000(site->guid),
            .status = qint64(BasketStatus::open),
            .documentNumber = generateDocNumber(context, QStringLiteral("Basket")),
            .deviceGuid = thisDevice(),
            .lineQty = 0,
            .cashierGuid = user->guid,
            .updatedAt = QDateTime::currentDateTime(),
            .discount = 0.0,
            .tip = 0.0});
        m_baskets.add(basket);
        // While the line lookup is unfinished, the new guid is noted so that linesOf can answer
        // for this basket without waiting for the whole sales history to be indexed. Once the
        // lookup is made there is no need for the note.
        if (!m_lines.isSeeded(0))
            m_madeBeforeLinesLookup.insert(*basket->guid);
        notify();
        co_return basket;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating basket: "), std::current_exception());
        throw;
    }
}

// Picks the open basket with the latest updatedAt. Going through them in key order, a later key
// wins a tie, a dated basket replaces an undated one, and an undated one does not replace a dated
// one. With keys 1, 2 and 3 stamped 10:00, 10:05 and 10:05, the choice moves from 1 to 2 and ends
// at 3.
std::shared_ptr<Basket> BasketBloc::mostRecentOpenBasket() const
{
    // The index group loses box order when a basket is reopened; the fold needs it back.
    std::vector<std::shared_ptr<Basket>> open = m_baskets.group(2, QStringLiteral("1"));
    if (open.empty())
        return nullptr;
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return *a->key() < *b->key(); });
    // The status is tested again on the records themselves, since a caller may have changed it in
    // memory before the save that moves the basket in the index.
    open.erase(std::remove_if(open.begin(), open.end(),
                   [](const auto& b) { return b->status != BasketStatus::open || b->deletedAt.isValid(); }),
        open.end());
    if (open.empty())
        return nullptr;
    std::shared_ptr<Basket> chosen = open.front();
    for (std::size_t i = 1; i < open.size(); ++i) {
        const auto& next = open[i];
        if (!chosen->updatedAt.isValid())
            chosen = next;
        else if (!next->updatedAt.isValid())
            continue;
        else if (!(chosen->updatedAt > next->updatedAt))
            chosen = next;
    }
    return chosen;
}

// Returned in the order of the index group, which is not box order once a basket has been
// reopened; a caller that needs an order has to sort.
std::vector<std::shared_ptr<Basket>> BasketBloc::openBaskets() const
{
    std::vector<std::shared_ptr<Basket>> open = m_baskets.group(2, QStringLiteral("1"));
    std::erase_if(open, [](const auto& b) { return b->status != BasketStatus::open || b->deletedAt.isValid(); });
    return open;
}

// Reuses an open basket before making one, so repeated calls do not pile up empty baskets. Because
// createBasket can throw, so can this.
QCoro::Task<std::shared_ptr<Basket>> BasketBloc::getMostRecentBasket(HelperContext context)
{
    try {
        if (auto open = mostRecentOpenBasket())
            co_return open;
        co_return co_await createBasket(context);
    } catch (...) {
        logBlocError(QStringLiteral("Error retrieving or creating a basket: "), std::current_exception());
        throw;
    }
}

QCoro::Task<void> BasketBloc::updateBasket(std::shared_ptr<Basket> basket)
{
    try {
        // Callers set the status themselves (completion); the save moves it in the open-basket index.
        touchAndSave(basket);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating basket: "), std::current_exception());
    }
    co_return;
}

// Works on the local boxes alone and tells the backend nothing; discardBasket is the way for a
// basket the backend may hold. Lines go first, while they can still be found through the basket's
// guid, and the box checks let records through that were never stored or have already gone.
QCoro::Task<void> BasketBloc::deleteBasket(std::shared_ptr<Basket> basket)
{
    try {
        // Lines left behind would belong to no basket and never be cleaned up.
        for (const auto& line : linesOf(*basket)) {
            if (line->isInBox())
                m_lines.remove(line);
        }
        if (basket->isInBox())
            m_baskets.remove(basket);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting basket: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<bool> BasketBloc::storeSale(std::shared_ptr<Basket> basket, QString note)
{
    // The fields are copied before the change so that a refused save can be undone in memory. The
    // two upload flags are kept apart because assigning BasketFields back does not restore them.
    const BasketFields before = *basket;
    const bool wasSynced = basket->isSynced;
    const bool wasUploaded = basket->isUploaded;
    try {
        m_baskets.saveChanged(basket, [&](Basket& b) {
            b.note = note;
            b.status = qint64(BasketStatus::parked);
            b.parkedAt = madeNow();
            touchBasketRecord(b);
        });
        notify();
        co_return true;
    } catch (...) {
        logBlocError(QStringLiteral("Error storing basket: "), std::current_exception());
    }
    // Nothing of the park stays in memory either: the record is the open basket it was on disk.
    static_cast<BasketFields&>(*basket) = before;
    // The flags return to what they were too, or a basket whose parking failed would be sent as if
    // it had changed. The refresh follows because the status is indexed and the record may have
    // been seen as parked.
    basket->isSynced = wasSynced;
    basket->isUploaded = wasUploaded;
    m_baskets.refresh();
    notify();
    co_return false;
}

// Turns a parked basket back into the open one. The signed-in user becomes its cashier, or nobody
// when no user is signed in, and the parked time is left as it was.
QCoro::Task<void> BasketBloc::retrieveStoredSale(std::shared_ptr<Basket> shown, std::shared_ptr<Basket> chosen)
{
    try {
        // The basket on the screen is thrown away if it has no lines, so that it does not stay
        // behind as a second open basket. One with lines is kept, as is the chosen basket itself
        // if it is the one shown.
        if (shown && shown != chosen && shown->isInBox() && linesOf(*shown).empty())
            m_baskets.remove(shown);
        const auto user = firstSignedIn<User>(*m_userBox);
        m_baskets.saveChanged(chosen, [&](Basket& b) {
            b.status = qint64(BasketStatus::open);
            b.cashierGuid = user ? user->guid : std::nullopt;
            // Taken up here, the sale is this till's: its start-up finishes it after a stop.
            if (const auto device = thisDevice())
                b.deviceGuid = *device;
            touchBasketRecord(b);
        });
    } catch (...) {
        m_baskets.refresh();
        logBlocError(QStringLiteral("Error retrieving basket: "), std::current_exception());
    }
    co_return;
}

// Swaps two sales in one step. The current one is parked first; if that save throws, the chosen
// basket has not been touched and stays parked.
QCoro::Task<void> BasketBloc::storeAndRetrieveSale(
    std::shared_ptr<Basket> current, QString note, std::shared_ptr<Basket> chosen)
{
    try {
        m_baskets.saveChanged(current, [&](Basket& b) {
            b.note = note;
            b.status = qint64(BasketStatus::parked);
            b.parkedAt = madeNow();
            touchBasketRecord(b);
        });
        const auto user = firstSignedIn<User>(*m_userBox);
        m_baskets.saveChanged(chosen, [&](Basket& b) {
            b.status = qint64(BasketStatus::open);
            b.cashierGuid = user ? user->guid : std::nullopt;
            if (const auto device = thisDevice())
                b.deviceGuid = *device;
            touchBasketRecord(b);
            // Both stamps come from the clock; the retrieved basket must be the later one.
            if (b.updatedAt <= current->updatedAt)
                b.updatedAt = current->updatedAt.addMSecs(1);
        });
        notify();
    } catch (...) {
        m_baskets.refresh();
        logBlocError(QStringLiteral("Error storing basket: "), std::current_exception());
    }
    co_return;
}

// Adds up net and tax from prices that include tax, in doubles and without rounding. A line of
// sell 115, rate 15 and quantity 2 has a net unit price of 100, giving 200 to excl and 30 to vat.
// Component lines are left out, because their price is already part of the composite line above
// them.
BasketLineTotals basketLineTotals(const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    BasketLineTotals totals;
    for (const auto& line : lines) {
        if (line->parent && !line->parent->isEmpty())
            continue;
        const double s = line->sell.value_or(0.0);
        const double v = line->vat.value_or(0.0);
        const double q = line->qty.value_or(0.0);
        const double net = s / (v / 100 + 1);
        totals.excl += net * q;
        totals.vat += (s - net) * q;
    }
    return totals;
}

namespace {

// amount × part / whole in cents, rounded half away from zero.
qint64 proRataCents(qint64 amount, qint64 part, qint64 whole)
{
    // A sale whose lines come to nothing has no proportion to share by, and the division below
    // would fail.
    if (whole == 0)
        return 0;
    // The product of two 64-bit amounts can overflow 64 bits, so the work is done in 128. Signs
    // are taken off first, because the rounding adds half the divisor and has to push away from
    // zero on both sides: 5 × 1 / 2 gives (10 + 2) / 4 = 3, and 5 × -1 / 2 gives -3.
    const __int128 n = __int128(amount) * part;
    const __int128 w = whole;
    const bool negative = (n < 0) != (w < 0);
    const __int128 an = n < 0 ? -n : n;
    const __int128 aw = w < 0 ? -w : w;
    const __int128 q = (2 * an + aw) / (2 * aw);
    return qint64(negative ? -q : q);
}

} // namespace

// Shares the sale's own discount and tip over the lines a refund keeps. With lines of 100.00, a
// tip of 5.00 and a stored total of 95.00, the sale's discount was 10.00; keeping half the lines
// makes kept -50.00, so the shares are -5.00 and -2.50. There is no result when the basket is no
// refund or its sale is not in the box.
std::optional<RefundShares> BasketBloc::refundDiscountAndTip(
    const Basket& refund, const std::vector<std::shared_ptr<BasketLine>>& keptTopLevel) const
{
    if (!refund.originalGuid || refund.originalGuid->isEmpty())
        return std::nullopt;
    const auto sale = basketByGuid(refund.originalGuid);
    if (!sale)
        return std::nullopt;
    qint64 sold = 0;
    for (const money::FigureLine& line : money::figureLines(linesOf(*sale)))
        sold += line.inclCents;
    qint64 kept = 0;
    for (const money::FigureLine& line : money::figureLines(keptTopLevel))
        kept += line.inclCents;
    const qint64 tip = money::cents(sale->tip);
    // What the sale took off its lines beyond their own discounts: its stored figures tell.
    const qint64 saleDiscount = sold + tip - money::cents(sale->incl);
    // Kept lines are negated: their shares come out negative, and all of them give -1 × the sale's.
    return RefundShares {proRataCents(saleDiscount, kept, sold), proRataCents(tip, kept, sold)};
}

QCoro::Task<bool> BasketBloc::refundBasket(
    HelperContext context, std::shared_ptr<Basket> sale, std::vector<std::shared_ptr<BasketLine>> lines)
{
    try {
        if (hasLiveRefund(*sale)) {
            showBasketToast(
                context, QStringLiteral("This sale has already been refunded."), QStringLiteral("Refund Not Allowed"));
            co_return false;
        }
        // A refund becomes the till's open basket, so another open one must not stand beside it.
        // One with lines stops the refund; an empty one is removed, and a failure to remove it is
        // logged without stopping the refund.
        if (auto open = mostRecentOpenBasket()) {
            if (!linesOf(*open).empty()) {
                showBasketToast(context, QStringLiteral("Complete or park the current sale before starting a refund."),
                    QStringLiteral("Basket Not Empty"));
                co_return false;
            }
            try {
                m_baskets.remove(open);
            } catch (...) {
                logBlocError(QStringLiteral("Error deleting current basket: "), std::current_exception());
            }
        }
        // A missing figure counts as zero. The basket's totals and the line quantities change sign
        // in a refund, while unit prices and tax rates stay positive.
        const auto negated = [](const std::optional<double>& value) { return value.value_or(0.0) * -1; };
        auto refund = std::make_shared<Basket>(BasketFields {.id = randomLocalId(),
            .guid = newGuid(),
            .sguid = sale->sguid,
            .status = qint64(BasketStatus::open),
            .documentNumber = generateDocNumber(context, QStringLiteral("Basket")),
            .excl = negated(sale->excl),
            .vat = negated(sale->vat),
            .incl = negated(sale->incl),
            .tenderTotal = 0.0,
            .tenderChange = 0.0,
            .deviceGuid = thisDevice() ? Maybe<QString>(thisDevice()) : Maybe<QString>(sale->deviceGuid),
            .lat = sale->lat,
            .long_ = sale->long_,
            .customerTaxNumber = sale->customerTaxNumber,
            .lineQty = sale->lineQty,
            .note = sale->note,
            .communityGuid = sale->communityGuid,
            .cashierGuid = sale->cashierGuid,
            .ecommerce = sale->ecommerce,
            .updatedAt = QDateTime::currentDateTime(),
            .tillGuid = sale->tillGuid,
            .discount = 0.0,
            .discountPercentage = sale->discountPercentage,
            .tip = negated(sale->tip),
            .tipPercentage = sale->tipPercentage,
            .originalGuid = sale->guid});
        // Stored with the negated totals of the whole sale, which stand if no shares can be worked
        // out below. Its originalGuid is what hasLiveRefund finds, so from here on a second refund
        // of the sale is turned away.
        m_baskets.add(refund);

        // Component copies point at the refund's own parent lines.
        QHash<QString, QString> copiedGuids;
        // Two passes are needed. All copies get their new guids first, so a component listed
        // before its composite still finds the new parent in the second pass.
        std::vector<std::shared_ptr<BasketLine>> copies;
        for (const auto& line : lines) {
            auto copy = std::make_shared<BasketLine>(BasketLineFields {.id = randomLocalId(),
                .guid = newGuid(),
                .basketGuid = refund->guid,
                .lineNumber = line->lineNumber,
                .productGuid = line->productGuid,
                .sku = line->sku,
                .qty = line->qty.value_or(0.0) * -1,
                .serial = line->serial,
                .cost = line->cost,
                .sell = line->sell,
                .discount = line->discount,
                .discountPercentage = line->discountPercentage,
                .vat = line->vat,
                .movementGuid = line->movementGuid,
                .note = line->note,
                .taxTypeId = line->taxTypeId,
                .updatedAt = QDateTime::currentDateTime(),
                .parent = line->parent});
            if (line->guid)
                copiedGuids.insert(*line->guid, *copy->guid);
            copies.push_back(std::move(copy));
        }
        for (const auto& copy : copies) {
            // A parent that was not among the given lines has no copy, and the line then keeps the
            // guid of the sale's own line.
            if (copy->parent && copiedGuids.contains(*copy->parent))
                copy->parent = copiedGuids.value(*copy->parent);
            m_lines.add(copy);
        }
        // The refund pays back what the sale took for the lines it keeps, all of them at first.
        std::vector<std::shared_ptr<BasketLine>> topLevel;
        // Component copies are left out of the shares and the figures, as their price is within
        // the composite's line.
        for (const auto& copy : copies) {
            if (!copy->parent || copy->parent->isEmpty())
                topLevel.push_back(copy);
        }
        if (const auto shares = refundDiscountAndTip(*refund, topLevel)) {
            const money::SaleFigures figures
                = money::saleFigures(money::figureLines(topLevel), shares->discountCents, shares->tipCents);
            refund->discount = money::amount(shares->discountCents);
            refund->tip = money::amount(shares->tipCents);
            refund->excl = money::amount(figures.exclCents);
            refund->vat = money::amount(figures.vatCents);
            refund->incl = money::amount(figures.inclCents);
        }
        // The basket was added before its discount, tip and totals were worked out; this second
        // save stores them.
        m_baskets.save(refund);
        notify();
        co_return true;
    } catch (const std::exception& error) {
        qCDebug(lcBlocs).noquote() << QString::fromUtf8(error.what());
        throw;
    }
}

bool BasketBloc::isRefundBasket(const Basket& basket) const
{
    return basket.originalGuid && !basket.originalGuid->isEmpty();
}

// Counts completed refunds alone, deleted ones included. completedRefundOf passes over the deleted
// ones, and hasLiveRefund counts open and parked refunds too but no deleted ones; the three are
// not interchangeable.
bool BasketBloc::basketRefunded(const Basket& basket) const
{
    if (!basket.guid)
        return false;
    for (const auto& refund : m_baskets.group(1, *basket.guid)) {
        if (refund->status == BasketStatus::sale)
            return true;
    }
    return false;
}

std::shared_ptr<Basket> BasketBloc::completedRefundOf(const Basket& sale) const
{
    if (!sale.guid)
        return nullptr;
    for (const auto& refund : m_baskets.group(1, *sale.guid)) {
        if (refund->status == BasketStatus::sale && !refund->deletedAt.isValid())
            return refund;
    }
    return nullptr;
}

// An open or parked refund already blocks: refundBasket refuses a second one and voidRefusal
// refuses the void, before the first refund has been paid out.
bool BasketBloc::hasLiveRefund(const Basket& sale) const
{
    if (!sale.guid)
        return false;
    for (const auto& refund : m_baskets.group(1, *sale.guid)) {
        const qint64 status = refund->status.value_or(0);
        if ((status == BasketStatus::open || status == BasketStatus::parked || status == BasketStatus::sale)
            && !refund->deletedAt.isValid())
            return true;
    }
    return false;
}

bool BasketBloc::isRefundOrHasRefund(const Basket& basket) const
{
    if (isRefundBasket(basket) || basketRefunded(basket))
        return true;
    // The total is judged in whole cents, so that a binary remainder does not pass for money:
    // 0.004 rounds to 0 and counts here, 0.01 rounds to 1 and does not. A basket without a total
    // does not count.
    return basket.incl && std::llround(*basket.incl * 100) <= 0;
}

QCoro::Task<void> BasketBloc::createBasketFromDB(std::shared_ptr<Basket> basket)
{
    try {
        m_baskets.add(std::move(basket));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating basket from DB: "), std::current_exception());
    }
    co_return;
}

// Takes over the listed fields of the download. The basket's guid, its link to an original sale,
// discount, tip, stamps and upload flags are left as this till holds them.
QCoro::Task<void> BasketBloc::updateBasketFromDB(std::shared_ptr<Basket> basket, BasketFromDB v)
{
    try {
        m_baskets.saveChanged(basket, [&](Basket& b) {
            b.documentNumber = v.documentNumber;
            b.excl = v.excl;
            b.vat = v.vat;
            b.incl = v.incl;
            b.tenderTotal = v.tenderTotal;
            b.tenderChange = v.tenderChange;
            b.tillGuid = v.tillGuid;
            b.deviceGuid = v.deviceGuid;
            b.lat = v.lat;
            b.long_ = v.long_;
            b.customerTaxNumber = v.customerTaxNumber;
            b.lineQty = v.lineQty;
            b.note = v.note;
            b.communityGuid = v.communityGuid;
            b.cashierGuid = v.cashierGuid;
            b.status = v.status;
        });
    } catch (...) {
        // The status is indexed and may have changed in memory before the save failed, so the
        // lookups are rebuilt from the records.
        m_baskets.refresh();
        logBlocError(QStringLiteral("Error updating basket from DB: "), std::current_exception());
    }
    co_return;
}

// No result means the void may go ahead. The refund check comes first and needs this bloc's own
// box; the card check needs the tender service and is passed over when none is registered.
std::optional<BasketBloc::VoidRefusal> BasketBloc::voidRefusal(const Basket& basket) const
{
    if (hasLiveRefund(basket))
        return VoidRefusal {
            QStringLiteral("Void Not Allowed"), QStringLiteral("A sale that has been refunded cannot be voided.")};
    if (!ServiceRegistry::current().has<TenderBloc>())
        return std::nullopt;
    const auto tenders = service<TenderBloc>().standingTendersOf(basket.guid.value_or(QString()));
    // A card tender whose amount comes to zero cents moved no money and does not stand in the way
    // of the void.
    const bool card = std::any_of(tenders.begin(), tenders.end(),
        [](const auto& tender) { return tender->title == QLatin1String("PAX") && money::cents(tender->amount) != 0; });
    if (!card)
        return std::nullopt;
    // The sign of the net amount chooses the wording alone: a negative basket paid money out to
    // the card, a positive one took it in. The void is refused in both cases.
    const bool refund = money::cents(basket.excl) < 0;
    return VoidRefusal {QStringLiteral("Refund Through the Card"),
        refund ? QStringLiteral("This refund was paid out to a card, and a void cannot take it back from the card. "
                                "Nothing was changed.")
               : QStringLiteral("This sale was paid by card, and a void cannot give the money back to the card. "
                                "Nothing was changed; refund the sale instead and pay the card's share back through "
                                "the card terminal.")};
}

// Voids a completed sale in the local boxes: line prices and totals go to zero, the status to
// voided, and each tender that carries money gets a reversal. Returns false when the basket is not
// a completed sale or the void is refused. A failed write undoes the steps before it and is thrown
// on, so a caller must expect both.
QCoro::Task<bool> BasketBloc::voidBasketLocally(HelperContext context, std::shared_ptr<Basket> basket)
{
    if (basket->status != BasketStatus::sale)
        co_return false;
    if (const auto refusal = voidRefusal(*basket)) {
        showBasketToast(context, refusal->message, refusal->title);
        co_return false;
    }
    // The void's own time, by the clock that dates what the till makes; the sale keeps its date.
    const QDateTime now = madeNow();
    // The sale's own tenders through the tender service's index: a year of them is not built for one void.
    std::vector<std::shared_ptr<Tender>> taken;
    Box* tenders = localStore().box(QStringLiteral("tenderBox"));
    if (tenders) {
        if (ServiceRegistry::current().has<TenderBloc>())
            taken = service<TenderBloc>().tendersOf(basket->guid.value_or(QString()));
        else
            taken = tenders->valuesAs<Tender>();
        // The same filter runs after either source: without the tender service the whole box is
        // read, other sales included. Deleted tenders and those of zero cents have nothing to give
        // back.
        taken.erase(std::remove_if(taken.begin(), taken.end(),
                        [&](const auto& tender) {
                            return tender->basketGuid != basket->guid || tender->deletedAt.isValid()
                                || money::cents(tender->amount) == 0;
                        }),
            taken.end());
    }
    // What the sale put on the customer's account comes off it with the void: promised before the
    // void is stored, owed once it is.
    qint64 accountCents = 0;
    // Several account tenders are added together, so 50.00 and 20.00 make one promise of -7000
    // cents.
    for (const auto& tender : taken) {
        if (tender->title == QLatin1String("Account"))
            accountCents += money::cents(tender->amount);
    }
    const QString saleGuid = basket->guid.value_or(QString());
    std::shared_ptr<Community> customer;
    // Without an account tender, a customer service or a known customer this stays null, and the
    // balance steps further down are skipped together.
    if (accountCents != 0 && ServiceRegistry::current().has<CommunityBloc>())
        customer = service<CommunityBloc>().communityByGuid(basket->communityGuid.value_or(QString()));
    if (customer)
        service<CommunityBloc>().promiseBalanceChange(*customer, -accountCents, saleGuid, BalanceChange::void_);
    // What the void changes, as it was: a write refused half way puts back what went before it,
    // so that the sale stands whole rather than with some lines at nothing.
    struct LineBefore
    {
        std::shared_ptr<BasketLine> line;
        std::optional<double> sell;
        QDateTime updatedAt;
        bool isSynced = false;
        bool isUploaded = false;
    };
    std::vector<LineBefore> linesBefore;
    // The upload flags are noted beside the fields because the copy does not hold them, as in
    // storeSale.
    const BasketFields basketBefore = *basket;
    const bool basketWasSynced = basket->isSynced;
    const bool basketWasUploaded = basket->isUploaded;
    bool basketChanged = false;
    std::vector<std::shared_ptr<Tender>> reversals;
    try {
        for (const auto& line : linesOf(*basket)) {
            // Noted before the line changes, so that the line whose own save fails is among those
            // put back.
            linesBefore.push_back({line, line->sell, line->updatedAt, line->isSynced, line->isUploaded});
            line->sell = 0.0;
            line->updatedAt = now;
            line->isSynced = false;
            line->isUploaded = false;
            m_lines.save(line);
        }
        // Set before the save, not after it: if the save throws, the record may already be changed
        // in memory and has to be restored.
        basketChanged = true;
        // The sale keeps its own date, which the history shows and sorts by; the lines carry the
        // time of the void.
        m_baskets.saveChanged(basket, [&](Basket& b) {
            b.incl = 0.0;
            b.tenderTotal = 0.0;
            b.tenderChange = 0.0;
            b.status = qint64(BasketStatus::voided);
            b.voidedAt = now;
            b.isSynced = false;
            b.isUploaded = false;
        });
        // Its tenders stay as they were taken, in the cash-up that counted them; the void gives the
        // money back at the time of the void, as one reversal of each.
        for (const auto& tender : taken) {
            // Starts as a copy of the tender, so title and basket match, and then gets its own
            // identity. A tender of 100.00 is answered by one of -100.00, which brings the sale's
            // sum to nothing. The empty createdAt marks it as not yet accepted by the backend, and
            // it is dated by the void.
            auto reversal = std::make_shared<Tender>(static_cast<const TenderFields&>(*tender));
            reversal->id = randomLocalId();
            reversal->guid = newGuid();
            reversal->amount = -tender->amount.value_or(0.0);
            reversal->createdAt = QDateTime();
            reversal->updatedAt = now;
            reversal->deletedAt = QDateTime();
            tenders->add(reversal);
            reversals.push_back(reversal);
        }
        // Reached once lines, basket and reversals are all stored; before this point the change to
        // the customer's balance was promised but not owed.
        if (customer)
            service<CommunityBloc>().keepBalancePromise(customer, saleGuid, BalanceChange::void_);
    } catch (...) {
        // Each put back on its own: one the disk refuses again does not keep the rest as voided.
        const auto quietly = [](auto&& write) {
            try {
                write();
            } catch (...) {
                logBlocError(QStringLiteral("Error taking back a void: "), std::current_exception());
            }
        };
        // Undone in the reverse of the order in which they were written for the reversals, the
        // basket and then the lines as groups. Those already added are deleted so that no money is
        // given back for a sale that still stands.
        for (const auto& reversal : reversals)
            quietly([&] { reversal->delete_(); });
        if (basketChanged) {
            basket->incl = basketBefore.incl;
            basket->tenderTotal = basketBefore.tenderTotal;
            basket->tenderChange = basketBefore.tenderChange;
            basket->status = basketBefore.status;
            basket->voidedAt = basketBefore.voidedAt;
            basket->isSynced = basketWasSynced;
            basket->isUploaded = basketWasUploaded;
            quietly([&] { basket->save(); });
            // The status went from voided back to what it was, so the status lookup has to be
            // rebuilt as well.
            m_baskets.refresh();
        }
        for (const LineBefore& before : linesBefore) {
            before.line->sell = before.sell;
            before.line->updatedAt = before.updatedAt;
            before.line->isSynced = before.isSynced;
            before.line->isUploaded = before.isUploaded;
            quietly([&] { m_lines.save(before.line); });
        }
        // Whatever of the void was stored, the upload pass tells the promise by the sale's status.
        if (customer)
            service<CommunityBloc>().leaveBalancePromise(saleGuid, BalanceChange::void_);
        // The exception goes on to the caller, which must not return stock or report a void that
        // did not take place.
        throw;
    }
    notify();
    co_return true;
}

// Lists what the lines took from stock. A line that another line names as its parent is a
// composite and is left out: with line A and a component B whose parent is A, only B's quantity
// comes back. Lines without a product are skipped, and a missing quantity counts as zero.
std::vector<StockReturn> BasketBloc::stockReturnOf(const std::vector<std::shared_ptr<BasketLine>>& lines) const
{
    QSet<QString> parents;
    for (const auto& line : lines) {
        if (line->parent)
            parents.insert(*line->parent);
    }
    std::vector<StockReturn> out;
    for (const auto& line : lines) {
        // A composite's stock is its components'; the composite itself holds none.
        if (!line->productGuid || (line->guid && parents.contains(*line->guid)))
            continue;
        out.push_back({*line->productGuid, line->qty.value_or(0.0)});
    }
    return out;
}

// Books the return here first and then sends it, so that a request that fails does not lose the
// movement. returnStockLocally can be used alone where the sending is to wait.
QCoro::Task<void> BasketBloc::returnStock(std::vector<std::shared_ptr<BasketLine>> lines)
{
    // One co_await a statement: GCC 12 mishandles a temporary inside a co_await's arguments.
    std::vector<std::shared_ptr<Onhand>> returned = co_await returnStockLocally(std::move(lines));
    co_await sendReturnedStock(std::move(returned));
}

QCoro::Task<std::vector<std::shared_ptr<Onhand>>> BasketBloc::returnStockLocally(
    std::vector<std::shared_ptr<BasketLine>> lines)
{
    const auto site = firstSignedIn<Site>(*m_siteBox);
    // Named first: GCC 12 mishandles a temporary inside a co_await's arguments.
    std::vector<StockReturn> back = stockReturnOf(lines);
    QString siteGuid = guidOr0000(site ? site->guid : std::nullopt);
    // Left empty, as this return belongs to no promise; returnToSite then skips its check against
    // the returns still due.
    QString ofNoSale;
    std::vector<std::shared_ptr<Onhand>> changed
        = co_await returnToSite(std::move(back), std::move(siteGuid), std::move(ofNoSale));
    co_return changed;
}

void BasketBloc::promiseStockReturn(const Basket& sale, const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    const auto site = firstSignedIn<Site>(*m_siteBox);
    const QString siteGuid = guidOr0000(site ? site->guid : std::nullopt);
    // Quantities are summed under the key of site and product, so a product sold on two lines of 2
    // and 3 is promised once as 5.
    QHash<QString, double> due;
    for (const StockReturn& back : stockReturnOf(lines))
        due[OnhandBloc::siteProductKey(siteGuid, back.productGuid)] += back.qty;
    service<OnhandBloc>().promiseReturn(sale.guid.value_or(QString()), due);
}

void BasketBloc::withdrawStockReturn(const Basket& sale)
{
    service<OnhandBloc>().withdrawReturn(sale.guid.value_or(QString()));
}

// Carries out the returns promised by promiseStockReturn that are still open, for instance after
// the till stopped in the middle of a void. The records it changed are returned, without repeats,
// so that the caller can send them.
QCoro::Task<std::vector<std::shared_ptr<Onhand>>> BasketBloc::completeStockReturns()
{
    const OwnerGuard alive(this);
    OnhandBloc& stock = service<OnhandBloc>();
    std::vector<std::shared_ptr<Onhand>> changed;
    if (stock.returnsDue().isEmpty())
        co_return changed;
    // Whether each sale is voided is read from its box, whole: a sale not found is one never voided.
    const QString baskets = m_baskets.box()->name();
    co_await localStore().whenOpen(baskets);
    if (!alive)
        co_return changed;
    // Read again after the wait, as the promises may have changed meanwhile, and held as a copy,
    // because the loop withdraws promises as it goes.
    const QHash<QString, QHash<QString, double>> due = stock.returnsDue();
    for (auto sale = due.begin(); sale != due.end(); ++sale) {
        const auto basket = basketByGuid(sale.key());
        if (!basket || basket->status != BasketStatus::voided) {
            // The till stopped before the void was stored: the sale stands, nothing comes back.
            stock.withdrawReturn(sale.key());
            continue;
        }
        // By site: a promise is the site's the sale was made at.
        QHash<QString, std::vector<StockReturn>> bySite;
        for (auto item = sale->begin(); item != sale->end(); ++item) {
            // The key is taken apart at its first slash: "S1/P1" gives site S1 and product P1.
            const qsizetype slash = item.key().indexOf(QLatin1Char('/'));
            bySite[item.key().left(slash)].push_back({item.key().mid(slash + 1), item.value()});
        }
        for (auto site = bySite.begin(); site != bySite.end(); ++site) {
            std::vector<StockReturn> back = site.value();
            QString siteGuid = site.key();
            QString saleGuid = sale.key();
            std::vector<std::shared_ptr<Onhand>> records
                = co_await returnToSite(std::move(back), std::move(siteGuid), std::move(saleGuid));
            // Leaving here keeps the promise in place, so a later run can finish what is still
            // due.
            if (!alive)
                co_return changed;
            for (auto& record : records) {
                if (std::find(changed.begin(), changed.end(), record) == changed.end())
                    changed.push_back(std::move(record));
            }
        }
        // A return that found no record to go to is not kept for ever.
        stock.withdrawReturn(sale.key());
    }
    co_return changed;
}

// Adds each quantity to the stock record of the site and product and makes a record where there is
// none. With a sale's guid, an item is booked while its promise still holds it, so a second run
// does not add it twice. Nothing is sent from here.
QCoro::Task<std::vector<std::shared_ptr<Onhand>>> BasketBloc::returnToSite(
    std::vector<StockReturn> back, QString siteGuid, QString ofSale)
{
    const OwnerGuard alive(this);
    OnhandBloc& stock = service<OnhandBloc>();
    std::vector<std::shared_ptr<Onhand>> changed;
    for (const StockReturn& item : back) {
        // Kept already: another run of the promise (the void's flow and the upload pass) got here first.
        if (!ofSale.isEmpty()
            && !stock.returnsDue().value(ofSale).contains(OnhandBloc::siteProductKey(siteGuid, item.productGuid)))
            continue;
        std::shared_ptr<Onhand> onhand = stock.onhandOf(siteGuid, item.productGuid);
        if (!onhand) {
            // The till holds no figure for the product at this site: the record keeps the movement
            // alone (createdAt empty) until the backend's level is read beneath it.
            const auto product = productByGuid(item.productGuid);
            onhand = std::make_shared<Onhand>(OnhandFields {.id = randomLocalId(),
                .sguid = siteGuid,
                .productGuid = item.productGuid,
                .onhandQty = 0.0,
                .checked = 0,
                .updatedAt = QDateTime::currentDateTime(),
                .sell = product ? product->sell : std::nullopt,
                .cost = product ? product->cost : std::nullopt});
            co_await stock.createOnhand(onhand);
            if (!alive)
                co_return changed;
            // The creation did not reach the box, and owing a change on a record that is not
            // stored would lose it; the item is left out.
            if (!onhand->isInBox())
                continue;
        }
        // A figure the backend gave (or took) is a level, dated or not: what comes back adds to it.
        if (onhand->isUploaded && !onhand->createdAt.isValid())
            onhand->createdAt = QDateTime::currentDateTime();
        // Owed as a change: posted later over the backend's level as it is then, never as this
        // till's level of now, which the backend's sales and receipts move meanwhile.
        stock.owe(onhand, item.qty, ofSale);
        // Two items may lead to the same record, which is returned once so that it is also sent
        // once.
        if (std::find(changed.begin(), changed.end(), onhand) == changed.end())
            changed.push_back(onhand);
    }
    co_return changed;
}

// Sends the records one after another. One that was uploaded in the meantime is skipped, as its
// change is already with the backend.
QCoro::Task<void> BasketBloc::sendReturnedStock(std::vector<std::shared_ptr<Onhand>> records)
{
    const OwnerGuard alive(this);
    OnhandBloc& stock = service<OnhandBloc>();
    for (const auto& onhand : records) {
        if (!onhand->isUploaded)
            co_await stock.updateOnhandConveyan(onhand);
        if (!alive)
            co_return;
    }
}

// Builds a line without storing it; the caller hands it to addLine. Prices, tax rate and sku are
// copied from the product, so a later change to the product does not alter a sale already begun,
// and a missing price becomes zero.
std::shared_ptr<BasketLine> BasketBloc::newLine(
    const Basket& basket, const Product& product, double qty, const std::optional<QString>& parentGuid) const
{
    return std::make_shared<BasketLine>(BasketLineFields {.id = randomLocalId(),
        .guid = newGuid(),
        .basketGuid = basket.guid,
        .lineNumber = nextLineNumber(basket),
        .productGuid = product.guid,
        .sku = product.sku,
        .qty = qty,
        .cost = product.cost.value_or(0.0),
        .sell = product.sell.value_or(0.0),
        .discount = 0.0,
        .discountPercentage = 0.0,
        .vat = product.vat.value_or(0.0),
        .taxTypeId = product.tax,
        .parent = parentGuid});
}

qint64 BasketBloc::nextLineNumber(const Basket& basket) const
{
    // The largest number plus one: a count would repeat a number after a deletion.
    qint64 largest = 0;
    for (const auto& line : linesOf(basket))
        largest = std::max(largest, line->lineNumber.value_or(0));
    return largest + 1;
}

// Component lines are counted along with the composites they belong to. The number changes in
// memory and is stored with the next save of the basket.
void BasketBloc::recount(Basket& basket) const
{
    basket.lineQty = qint64(linesOf(basket).size());
}

// The stamp and the flags are set before the save, so that they reach the disk together with the
// change that caused them.
void BasketBloc::touchAndSave(const std::shared_ptr<Basket>& basket)
{
    touchBasketRecord(*basket);
    m_baskets.save(basket);
}

void BasketBloc::touchAndSave(const std::shared_ptr<BasketLine>& line)
{
    touchLineRecord(*line);
    m_lines.save(line);
}

// The common end of an edit to the lines. The count has to be taken after the line was added or
// changed and before the basket is saved.
void BasketBloc::finishBasket(const std::shared_ptr<Basket>& basket)
{
    recount(*basket);
    touchAndSave(basket);
    notify();
}

void BasketBloc::addLine(const std::shared_ptr<BasketLine>& line)
{
    m_lines.add(line);
}

// Returns true after telling the user, so a caller simply stops. Baskets that are no refund pass
// without a message.
bool BasketBloc::refusesNewProducts(const Basket& basket)
{
    if (!isRefundBasket(basket))
        return false;
    refuse(QStringLiteral("A refund takes back only what the sale sold."));
    return true;
}

// Makes a new line even if the product is already in the basket. The count is updated in memory,
// but the basket is neither saved nor announced here, unlike in addOrUpdateBasketLine.
QCoro::Task<void> BasketBloc::addBasketLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty)
{
    if (refusesNewProducts(*basket))
        co_return;
    addLine(newLine(*basket, *product, qty, std::nullopt));
    recount(*basket);
    co_return;
}

QCoro::Task<void> BasketBloc::addOrUpdateBasketLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty)
{
    if (refusesNewProducts(*basket))
        co_return;
    std::shared_ptr<BasketLine> found;
    for (const auto& line : linesOf(*basket)) {
        // A line with a parent is part of a composite and its quantity follows that composite, so
        // a loose sale of the same product must not be merged into it.
        if (line->productGuid == product->guid && !line->parent) {
            found = line;
            break;
        }
    }
    if (found) {
        found->qty = found->qty.value_or(0.0) + qty;
        touchAndSave(found);
    } else {
        addLine(newLine(*basket, *product, qty, std::nullopt));
    }
    finishBasket(basket);
    co_return;
}

QCoro::Task<std::shared_ptr<BasketLine>> BasketBloc::addAndRetreiveBasketLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty)
{
    // Only a top-level line can be the composite's parent: a component line of the same product
    // belongs to another composite.
    std::shared_ptr<BasketLine> found;
    for (const auto& line : linesOf(*basket)) {
        if (line->productGuid == product->guid && !line->parent) {
            found = line;
            break;
        }
    }
    if (found) {
        found->qty = found->qty.value_or(0.0) + qty;
        touchAndSave(found);
    } else {
        found = newLine(*basket, *product, qty, std::nullopt);
        addLine(found);
    }
    // Runs for a found line and for a new one alike. The line is returned so that the caller can
    // hang the components on it.
    finishBasket(basket);
    co_return found;
}

// Makes its own line with each call, even when the basket already holds the product, so two
// composites with different parts do not share one parent.
QCoro::Task<std::shared_ptr<BasketLine>> BasketBloc::addAndRetreiveCompositeBasketLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<Product> product, double qty)
{
    auto line = newLine(*basket, *product, qty, std::nullopt);
    addLine(line);
    finishBasket(basket);
    co_return line;
}

// The quantity is for the parents just added: 2 per parent and 3 parents give 6. The parent's
// price is left alone, because a standard composite is sold at its own price.
QCoro::Task<void> BasketBloc::addStandardCompositeBasketLine(std::shared_ptr<Basket> basket,
    std::shared_ptr<Product> product, std::shared_ptr<BasketLine> parentLine, double perParent, double parentsAdded)
{
    addLine(newLine(*basket, *product, perParent * parentsAdded, parentLine->guid));
    recount(*basket);
    touchAndSave(basket);
    co_return;
}

QCoro::Task<void> BasketBloc::addOrUpdateStandardCompositeBasketLine(std::shared_ptr<Basket> basket,
    std::shared_ptr<Product> product, std::shared_ptr<BasketLine> parentLine, double perParent, double parentsAdded)
{
    std::shared_ptr<BasketLine> found;
    for (const auto& line : componentLinesOf(*parentLine)) {
        // The basket is compared as well as the product, since the lookup by parent does not
        // separate baskets.
        if (line->productGuid == product->guid && line->basketGuid == basket->guid) {
            found = line;
            break;
        }
    }
    if (found) {
        // Adds the share of the new parents to what is there: 4 held, 2 per parent and 1 parent
        // more make 6. Using the parent's whole quantity here would count the earlier ones twice.
        found->qty = found->qty.value_or(0.0) + perParent * parentsAdded;
        touchAndSave(found);
    } else {
        addLine(newLine(*basket, *product, perParent * parentsAdded, parentLine->guid));
    }
    finishBasket(basket);
    co_return;
}

// Adds a part of a variant composite and raises the parent's unit price by it. With a parent at
// 50, a part at 10 and 2 per parent, the parent goes to 70, whatever its quantity, while the
// part's line gets 2 times the parent's quantity.
QCoro::Task<void> BasketBloc::addCompositeBasketLine(std::shared_ptr<Basket> basket, std::shared_ptr<Product> product,
    std::shared_ptr<BasketLine> parentLine, double perParent)
{
    addLine(newLine(*basket, *product, perParent * parentLine->qty.value_or(0.0), parentLine->guid));
    // The parent is a unit price: it grows by one composite's worth of the component. Its tax
    // rate stays the composite's own; rates do not add up.
    parentLine->cost = parentLine->cost.value_or(0.0) + product->cost.value_or(0.0) * perParent;
    parentLine->sell = parentLine->sell.value_or(0.0) + product->sell.value_or(0.0) * perParent;
    touchAndSave(parentLine);
    recount(*basket);
    touchAndSave(basket);
    co_return;
}

QCoro::Task<void> BasketBloc::addOrUpdateCompositeBasketLine(std::shared_ptr<Basket> basket,
    std::shared_ptr<Product> product, std::shared_ptr<BasketLine> parentLine, double perParent)
{
    const OwnerGuard alive(this);
    std::shared_ptr<BasketLine> found;
    for (const auto& line : componentLinesOf(*parentLine)) {
        if (line->productGuid == product->guid && line->basketGuid == basket->guid) {
            found = line;
            break;
        }
    }
    if (found) {
        found->qty = found->qty.value_or(0.0) + perParent * parentLine->qty.value_or(0.0);
        touchAndSave(found);
        // The parent's price is raised here for a part that was already present; in the other
        // branch addCompositeBasketLine does it, so it must not be done once for both.
        parentLine->cost = parentLine->cost.value_or(0.0) + product->cost.value_or(0.0) * perParent;
        parentLine->sell = parentLine->sell.value_or(0.0) + product->sell.value_or(0.0) * perParent;
        touchAndSave(parentLine);
    } else {
        co_await addCompositeBasketLine(basket, product, parentLine, perParent);
        if (!alive)
            co_return;
    }
    finishBasket(basket);
}

// One matching part is enough. A row whose product is no longer in the box says nothing and is
// passed over. Deleted rows are not filtered here, so the caller passes live ones.
bool BasketBloc::compositeContainsVariant(const std::vector<std::shared_ptr<Composite>>& rows) const
{
    for (const auto& row : rows) {
        const auto product = productByGuid(row->productGuid);
        if (product && product->type == 3)
            return true;
    }
    return false;
}

// Finds how many of the component one composite takes, from the composite's live rows. A row
// without a quantity, and a component that matches no row, count as one per parent, so a line
// whose recipe has changed still scales with its parent.
double BasketBloc::componentQtyPerParent(const BasketLine& parentLine, const BasketLine& component) const
{
    const auto componentProduct = productByGuid(component.productGuid);
    for (const auto& row : compositeRowsOf(parentLine.productGuid)) {
        if (!basketIsLive(*row) || !row->productGuid)
            continue;
        // A variant composite's row names the product with variants; the line holds the variant.
        const bool matches = row->productGuid == component.productGuid
            || (componentProduct && componentProduct->parent && row->productGuid == componentProduct->parent);
        if (matches)
            return row->qty.value_or(1.0);
    }
    return 1.0;
}

// Works the quantities out anew from the parent's quantity, without regard to what they were: 2
// per parent and a parent now at 5 give 10. The parent must already hold its new quantity when
// this is called.
void BasketBloc::rescaleComponents(const BasketLine& parentLine)
{
    for (const auto& component : componentLinesOf(parentLine)) {
        if (component->basketGuid != parentLine.basketGuid)
            continue;
        component->qty = componentQtyPerParent(parentLine, *component) * parentLine.qty.value_or(0.0);
        touchAndSave(component);
    }
}

void BasketBloc::refuse(const QString& message)
{
    qCDebug(lcBlocs).noquote() << message;
    emit inputRefused(message);
}

// Checks an update and writes price and discount to the line in memory; saving is up to the
// caller. The reference is the unit price before discount, so repeated discounts do not add up.
// Returns false, with a message to the user, when a value is refused.
bool BasketBloc::applyPricing(BasketLine& line, double reference, const BasketLineUpdate& update)
{
    // Check every input before anything changes, so a refusal leaves the line as it was.
    if (update.sell && (!std::isfinite(*update.sell) || *update.sell < 0)) {
        refuse(QStringLiteral("Price can not be negative"));
        return false;
    }
    if (update.discount) {
        const double d = *update.discount;
        // Written as a negated range so that a value that is not a number fails it too; comparing
        // with d < 0 or d > 100 would let it through.
        if (update.discountMode == DiscountMode::percentage && !(d >= 0 && d <= 100)) {
            refuse(QStringLiteral("Discount can only be between 0 - 100"));
            return false;
        }
        // In cents: a discount typed as the shown price must pass whatever the binary sum below it.
        if (update.discountMode == DiscountMode::value
            && !(std::isfinite(d) && d >= 0 && std::llround(d * 100) <= std::llround(std::max(reference, 0.0) * 100))) {
            refuse(QStringLiteral("Discount can only be between 0 - ") + basketPlainNumber(std::max(reference, 0.0)));
            return false;
        }
    }
    if (update.newQty && !std::isfinite(*update.newQty)) {
        refuse(QStringLiteral("Quantity must be a number"));
        return false;
    }
    // The price and its discount are whole cents when set, so that every place that reads the line
    // reads the same cents.
    const qint64 referenceCents = money::cents(reference);
    if (update.sell) {
        const double s = *update.sell;
        const qint64 sellCents = money::cents(s);
        line.sell = money::amount(sellCents);
        // A typed price is turned into the discount it stands for. At a reference of 100, a price
        // of 80 gives a discount of 20 and 20 percent; a price at or above the reference clears
        // the discount, so no line carries a negative one.
        if (sellCents >= referenceCents) {
            line.discount = 0.0;
            line.discountPercentage = 0.0;
        } else {
            line.discount = money::amount(referenceCents - sellCents);
            line.discountPercentage = reference > 0 ? (reference - s) / reference * 100 : 0.0;
        }
    }
    // Comes after the price, so a discount given in the same update decides the result, and it is
    // taken from the reference, not from the typed price. 15 percent of 80.00 gives a discount of
    // 12.00 and a price of 68.00; a value of 12 gives the same and is stored as 15 percent.
    if (update.discount) {
        const double d = *update.discount;
        const qint64 discountCents = update.discountMode == DiscountMode::percentage
            ? money::percentOfCents(referenceCents, d)
            : money::cents(d);
        line.discount = money::amount(discountCents);
        line.sell = money::amount(referenceCents - discountCents);
        line.discountPercentage
            = update.discountMode == DiscountMode::percentage ? d : (reference > 0 ? d / reference * 100 : 0.0);
    }
    return true;
}

// Returns true when the change is refused, after telling the user. It has to run before
// applyPricing and before the quantity is set, as nothing is taken back afterwards.
bool BasketBloc::refusesRefundChange(const Basket& basket, const BasketLine& line, const BasketLineUpdate& update)
{
    if (!isRefundBasket(basket))
        return false;
    // A refund pays back what the sale charged: its prices stay, and a line gives back at most
    // what was sold on it.
    if (update.sell || update.discount) {
        refuse(QStringLiteral("A refund pays back the price the sale charged."));
        return true;
    }
    if (!update.newQty)
        return false;
    // The refund line's own quantity serves as the limit until the sale's line is found, so a
    // refund whose sale is not in the box can still be made smaller.
    double sold = -line.qty.value_or(0.0);
    if (const auto sale = basketByGuid(basket.originalGuid)) {
        for (const auto& original : linesOf(*sale)) {
            // Product alone does not identify the line, as a sale may hold it more than once; the
            // line number and whether it has a parent are compared too.
            if (original->lineNumber == line.lineNumber && original->productGuid == line.productGuid
                && bool(original->parent) == bool(line.parent)) {
                sold = original->qty.value_or(0.0);
                break;
            }
        }
    }
    const double q = *update.newQty;
    // Refund quantities are negative. With 3 sold, -3 to 0 is accepted, -4 and 1 are refused, and
    // so is a value that is not finite. The small margin lets through a fraction whose binary form
    // lies just above what was sold.
    if (std::isfinite(q) && q <= 0 && -q <= sold + 1e-9)
        return false;
    refuse(QStringLiteral("A refund can give back between 0 and ") + basketPlainNumber(sold));
    return true;
}

QCoro::Task<bool> BasketBloc::updateBasketLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, BasketLineUpdate update)
{
    if (refusesRefundChange(*basket, *line, update))
        co_return false;
    // A product that is gone or has no price leaves the line's own price before discount.
    const auto product = productByGuid(line->productGuid);
    // Adding the discount back to the line's price gives the price before discount, so that a
    // second change does not discount an already reduced price.
    double reference
        = product && product->sell ? *product->sell : line->sell.value_or(0.0) + line->discount.value_or(0.0);
    // A composite's price is the engine's (a promotion must not drop its components' share).
    if (product && product->type == 2 && !line->parent)
        reference = compositeReferencePrice(*line);
    if (!applyPricing(*line, reference, update))
        co_return false;
    // The quantity is set after the price was accepted, so a refused update changes neither.
    // Components are scaled from the line's new quantity and saved before the line itself.
    if (update.newQty) {
        line->qty = *update.newQty;
        rescaleComponents(*line);
    }
    touchAndSave(line);
    touchAndSave(basket);
    notify();
    co_return true;
}

QCoro::Task<bool> BasketBloc::updateCompositeBasketLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, BasketLineUpdate update)
{
    // The quantity is dropped from this copy of the update: a change through here affects price
    // and discount, and the components stay as they are.
    update.newQty.reset();
    if (refusesRefundChange(*basket, *line, update))
        co_return false;
    if (!applyPricing(*line, compositeReferencePrice(*line), update))
        co_return false;
    touchAndSave(line);
    touchAndSave(basket);
    notify();
    co_return true;
}

// Gives the undiscounted unit price of a composite. For a variant composite with an own price of
// 50 and a part sold at 8 after a discount of 2, taken twice, it is 50 + 10 × 2 = 70. If the
// product is gone, the line's price with its discount added back stands in for the own price.
double BasketBloc::compositeReferencePrice(const BasketLine& line) const
{
    const auto product = productByGuid(line.productGuid);
    const double own = product ? product->sell.value_or(0.0) : line.sell.value_or(0.0) + line.discount.value_or(0.0);
    std::vector<std::shared_ptr<Composite>> rows;
    for (const auto& row : compositeRowsOf(line.productGuid)) {
        if (basketIsLive(*row))
            rows.push_back(row);
    }
    // A standard composite is sold at its own price; only a variant composite adds its parts.
    if (!compositeContainsVariant(rows))
        return own;
    double sum = own;
    for (const auto& component : componentLinesOf(line)) {
        if (component->basketGuid != line.basketGuid)
            continue;
        const double price = component->sell.value_or(0.0) + component->discount.value_or(0.0);
        sum += price * componentQtyPerParent(line, *component);
    }
    return sum;
}

// Takes the line and its components out of the box at once, without a mark or a request.
// removeBasketLine is the counterpart for lines whose removal the backend must hear of.
QCoro::Task<void> BasketBloc::deleteBasketLine(std::shared_ptr<BasketLine> line)
{
    for (const auto& component : componentLinesOf(*line)) {
        if (component->isInBox() && component->basketGuid == line->basketGuid)
            m_lines.remove(component);
    }
    if (line->isInBox())
        m_lines.remove(line);
    // Recounted after the removals, so that the stored count no longer includes them.
    if (auto basket = basketByGuid(line->basketGuid)) {
        recount(*basket);
        touchAndSave(basket);
    }
    notify();
    co_return;
}

// The record stays in the box until the backend confirms. A later pass finds it by deletedAt
// through markedDeleted, so the upload flags are not needed for that.
void BasketBloc::markDeleted(const std::shared_ptr<BasketLine>& line, const QDateTime& at)
{
    line->deletedAt = at;
    line->updatedAt = at;
    m_lines.save(line);
}

// The result says whether the backend has nothing left to delete, not whether a request succeeded.
// A record without a guid cannot be named to the backend and counts as gone, so the caller may
// remove it.
QCoro::Task<bool> BasketBloc::deleteAtBackend(QString path, std::optional<QString> guid)
{
    if (!guid || guid->isEmpty())
        co_return true;
    // One DELETE of a record at a time: the upload pass may meet a line whose removal is still
    // being sent. It leaves that one to the sender, which takes the line out when it is gone.
    static QSet<QString> inFlight;
    // The path is part of the key, so a basket and a line do not stand in each other's way. The
    // set is static and thus shared by all instances of the bloc.
    const QString key = path + QLatin1Char(' ') + *guid;
    if (inFlight.contains(key))
        co_return false;
    inFlight.insert(key);
    // The request owns its client: the service may be gone by the time the answer comes.
    const auto client = createPerformanceHttpClient();
    WriteResult result;
    try {
        result = co_await writeThrough(*client, WriteVerb::delete_, path, namingForm(QStringLiteral("guid"), guid));
    } catch (...) {
        // The key has to be released on this way out as well, or the record could not be deleted
        // again for as long as the process runs.
        inFlight.remove(key);
        throw;
    }
    inFlight.remove(key);
    // A 404 says the backend holds no such record: there is nothing left to delete.
    co_return result.succeeded || result.statusCode == 404;
}

QCoro::Task<void> BasketBloc::removeBasketLine(std::shared_ptr<BasketLine> line)
{
    const OwnerGuard alive(this);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::shared_ptr<BasketLine>> doomed;
    for (const auto& component : componentLinesOf(*line)) {
        if (component->basketGuid == line->basketGuid)
            doomed.push_back(component);
    }
    // The components are sent before their parent, so the parent is still there if one of them
    // fails.
    doomed.push_back(line);
    // The marks are stored before the first request: if the till stops while one is out,
    // sendPendingDeletes can still finish the removal.
    try {
        for (const auto& record : doomed)
            markDeleted(record, now);
        if (auto basket = basketByGuid(line->basketGuid)) {
            recount(*basket);
            touchAndSave(basket);
        }
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting basket line: "), std::current_exception());
    }
    notify();
    QPointer<BasketBloc> self(this);
    for (const auto& record : doomed) {
        const bool gone = co_await deleteAtBackend(QStringLiteral("/basketlines"), record->guid);
        if (!alive)
            co_return;
        if (!self)
            co_return;
        // The line stays in the box with its mark, and the loop goes on, so one failed request
        // does not hold up the others.
        if (!gone) {
            qCDebug(lcBlocs).noquote() << QStringLiteral("Error deleting basket line in cloud: ")
                    + record->guid.value_or(QString());
            continue;
        }
        if (record->isInBox())
            m_lines.remove(record);
    }
}

// Throws a whole basket away with the backend's knowledge. Basket and lines are marked first, so
// they drop out of the open baskets at once, and the DELETEs follow, lines before the basket.
QCoro::Task<void> BasketBloc::discardBasket(std::shared_ptr<Basket> basket)
{
    const OwnerGuard alive(this);
    const QDateTime now = QDateTime::currentDateTime();
    const auto lines = linesOf(*basket);
    try {
        for (const auto& line : lines)
            markDeleted(line, now);
        basket->deletedAt = now;
        touchAndSave(basket);
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting basket: "), std::current_exception());
    }
    notify();
    QPointer<BasketBloc> self(this);
    bool linesGone = true;
    for (const auto& line : lines) {
        const bool gone = co_await deleteAtBackend(QStringLiteral("/basketlines"), line->guid);
        if (!alive)
            co_return;
        if (!self)
            co_return;
        if (gone && line->isInBox())
            m_lines.remove(line);
        linesGone = linesGone && gone;
    }
    const bool basketGone = co_await deleteAtBackend(QStringLiteral("/baskets"), basket->guid);
    if (!alive)
        co_return;
    // The basket leaves the box when its own DELETE and those of all its lines are settled.
    // Otherwise it stays marked beside the lines still waiting, and sendPendingDeletes applies the
    // same rule later.
    if (self && basketGone && linesGone && basket->isInBox())
        m_baskets.remove(basket);
}

// Uses the status lookup when it is ready. If it is not, the stored status of the records is
// scanned behind the screens, and the few candidates are built, so a long sales history does not
// block the till.
QCoro::Task<std::vector<std::shared_ptr<Basket>>> BasketBloc::parkedBaskets()
{
    const OwnerGuard alive(this);
    const QString parked = QString::number(qint64(BasketStatus::parked));
    // The box is held through a guarded pointer because it may be closed during the scan further
    // down; the check after that await relies on it.
    QPointer<Box> box = co_await openedBox(m_baskets.box());
    std::vector<std::shared_ptr<Basket>> out;
    if (!alive || !box)
        co_return out;
    // A lookup still made behind the screens would make its rest at once: the walk is spread.
    if (m_baskets.isSeeded(2))
        co_return m_baskets.group(2, parked);
    // No lambdas in this coroutine: GCC 12 miscompiles their captures in coroutine frames.
    StoredFieldTest mayHold = mayBeParked;
    const quint8 number = storedFieldNumber<Basket>("status");
    const std::vector<BoxKey> keys = co_await keysWithStoredValueBehind(box, number, std::move(mayHold));
    if (!box)
        co_return out;
    for (const BoxKey& key : keys) {
        // The scan also returns keys whose stored value could not be judged, so the built record
        // has the last word on the status.
        if (std::shared_ptr<Basket> basket = box->getAs<Basket>(key); basket && basket->status == BasketStatus::parked)
            out.push_back(std::move(basket));
    }
    co_return out;
}

// Sends again the DELETEs that removeBasketLine and discardBasket left unsettled. After each await
// the bloc may be gone, hence the repeated checks before a member is used.
QCoro::Task<void> BasketBloc::sendPendingDeletes()
{
    const OwnerGuard alive(this);
    QPointer<BasketBloc> self(this);
    // Boxes still being read behind the sign-in screen are waited for without blocking.
    Box* lineBox = co_await openedBox(m_lines.box());
    if (!alive)
        co_return;
    Box* basketBox = co_await openedBox(m_baskets.box());
    if (!alive)
        co_return;
    if (!self)
        co_return;
    const std::vector<std::shared_ptr<BasketLine>> lines = co_await markedDeleted<BasketLine>(lineBox);
    if (!alive)
        co_return;
    if (!self)
        co_return;
    const std::vector<std::shared_ptr<Basket>> baskets = co_await markedDeleted<Basket>(basketBox);
    if (!alive)
        co_return;
    if (!self)
        co_return;
    // Collects the baskets that still have a line to delete. If a line of basket B fails, B's own
    // DELETE is still sent, but B stays in the box; in a later run a 404 for B counts as gone, and
    // B leaves once its lines have.
    QSet<QString> waiting;
    for (const auto& line : lines) {
        const bool gone = co_await deleteAtBackend(QStringLiteral("/basketlines"), line->guid);
        if (!alive)
            co_return;
        if (!self)
            co_return;
        if (gone && line->isInBox())
            m_lines.remove(line);
        else if (!gone && line->basketGuid)
            waiting.insert(*line->basketGuid);
    }
    for (const auto& basket : baskets) {
        const bool gone = co_await deleteAtBackend(QStringLiteral("/baskets"), basket->guid);
        if (!alive)
            co_return;
        if (!self)
            co_return;
        if (gone && !waiting.contains(basket->guid.value_or(QString())) && basket->isInBox())
            m_baskets.remove(basket);
    }
}

// Writes the basket to the disk without a new stamp or lowered flags, so saving it neither makes
// it the latest open basket nor has it sent. Baskets that are not open, are deleted or have left
// the box are ignored.
void BasketBloc::saveOpenBasket(const std::shared_ptr<Basket>& basket)
{
    if (!basket || basket->status != BasketStatus::open || basket->deletedAt.isValid() || !basket->isInBox())
        return;
    m_baskets.save(basket);
}

QCoro::Task<void> BasketBloc::createBasketLineFromDB(std::shared_ptr<BasketLine> line)
{
    try {
        m_lines.add(std::move(line));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating basket line from DB: "), std::current_exception());
    }
    co_return;
}

// Takes over the listed fields; the line's guid, its basket, stamps and upload flags stay as they
// are here.
QCoro::Task<void> BasketBloc::updateBasketLineFromDB(std::shared_ptr<BasketLine> line, BasketLineFromDB v)
{
    try {
        m_lines.saveChanged(line, [&](BasketLine& l) {
            l.lineNumber = v.lineNumber;
            l.productGuid = v.productGuid;
            l.parent = v.parent;
            l.sku = v.sku;
            l.qty = v.qty;
            l.serial = v.serial;
            l.cost = v.cost;
            l.sell = v.sell;
            l.discount = v.discount;
            l.discountPercentage = v.discountPercentage;
            l.vat = v.vat;
            l.movementGuid = v.movementGuid;
            l.note = v.note;
            l.taxTypeId = v.taxTypeId;
        });
    } catch (...) {
        // The parent is indexed, so after a failed save the lookups are rebuilt from what the
        // records hold.
        m_lines.refresh();
        logBlocError(QStringLiteral("Error updating basket line from DB: "), std::current_exception());
    }
    co_return;
}

namespace {

// Tells the two forms apart for texts that were emptied: an update has something to clear at the
// backend, an insert does not.
enum class BasketFormUse { insert, update };

// An update sends a text the cashier emptied (customer removed, note cleared) as its key with an
// empty value, so that the backend clears it too; a text never set stays out.
void addBasketText(FormFields& form, const QString& key, const std::optional<QString>& value, BasketFormUse use)
{
    if (use == BasketFormUse::update && value && value->isEmpty())
        form.add(key, QString());
    else
        addText(form, key, value);
}

// The one list of a basket's keys, shared by the insert, update and parked forms. Without the
// status the caller adds its own, and created_at is then left out too.
void addBasketKeys(FormFields& form, const Basket& b, bool withStatus, BasketFormUse use = BasketFormUse::insert)
{
    addText(form, QStringLiteral("guid"), b.guid);
    addText(form, QStringLiteral("sguid"), b.sguid);
    addText(form, QStringLiteral("document_number"), b.documentNumber);
    addNumber(form, QStringLiteral("excl"), b.excl);
    addNumber(form, QStringLiteral("vat"), b.vat);
    addNumber(form, QStringLiteral("incl"), b.incl);
    addNumber(form, QStringLiteral("tender_total"), b.tenderTotal);
    addNumber(form, QStringLiteral("tender_change"), b.tenderChange);
    addText(form, QStringLiteral("till_guid"), b.tillGuid);
    addText(form, QStringLiteral("device_guid"), b.deviceGuid);
    addText(form, QStringLiteral("longitude"), b.long_);
    addText(form, QStringLiteral("latitude"), b.lat);
    addText(form, QStringLiteral("customertaxnumber"), b.customerTaxNumber);
    addInteger(form, QStringLiteral("lineqty"), b.lineQty);
    addBasketText(form, QStringLiteral("note"), b.note, use);
    addBasketText(form, QStringLiteral("community_guid"), b.communityGuid, use);
    addInteger(form, QStringLiteral("ecommerce"), b.ecommerce);
    addText(form, QStringLiteral("cashier"), b.cashierGuid);
    if (withStatus)
        addInteger(form, QStringLiteral("status"), b.status);
    addText(form, QStringLiteral("original_guid"), b.originalGuid);
    addNumber(form, QStringLiteral("discount"), b.discount);
    addNumber(form, QStringLiteral("discount_percent"), b.discountPercentage);
    addNumber(form, QStringLiteral("tip"), b.tip);
    addNumber(form, QStringLiteral("tip_percent"), b.tipPercentage);
    // A completed sale is dated when it was made, not when the backend first heard of it.
    if (withStatus && b.madeAt.isValid())
        form.add(QStringLiteral("created_at"), formValue(b.madeAt));
}

FormFields basketUpdateForm(const Basket& basket)
{
    FormFields form;
    addBasketKeys(form, basket, true, BasketFormUse::update);
    return form;
}

// The status is written as parked, not read from the record, so the backend receives a parked
// basket even if the till has reopened it by now.
FormFields storedBasketUpdateForm(const Basket& basket)
{
    FormFields form;
    addBasketKeys(form, basket, false, BasketFormUse::update);
    form.add(QStringLiteral("status"), QString::number(qint64(BasketStatus::parked)));
    return form;
}

} // namespace

// Besides being the insert form, this is what sendRecord compares to see whether a basket changed
// while it was being sent. A field missing from it would change unnoticed there unless updatedAt
// moved as well.
FormFields BasketBloc::basketForm(const Basket& basket)
{
    FormFields form;
    addBasketKeys(form, basket, true);
    return form;
}

FormFields BasketBloc::storedBasketForm(const Basket& basket)
{
    FormFields form;
    addBasketKeys(form, basket, false);
    form.add(QStringLiteral("status"), QString::number(qint64(BasketStatus::parked)));
    return form;
}

FormFields BasketBloc::createdAtBasketForm(const Basket& basket)
{
    FormFields form = basketUpdateForm(basket);
    // With a valid madeAt the shared list has already added created_at; the test keeps the key
    // from going into the form twice.
    if (!basket.madeAt.isValid() && basket.createdAt.isValid())
        form.add(QStringLiteral("created_at"), formValue(basket.createdAt));
    return form;
}

// The basket's guid is a parameter of its own, because the WBasket senders name the basket they
// were given and not the one stored in the line.
FormFields BasketBloc::basketLineForm(const BasketLine& l, const std::optional<QString>& basketGuid)
{
    FormFields form;
    addText(form, QStringLiteral("guid"), l.guid);
    addText(form, QStringLiteral("basket_guid"), basketGuid);
    addText(form, QStringLiteral("parent_guid"), l.parent);
    addInteger(form, QStringLiteral("line_no"), l.lineNumber);
    addText(form, QStringLiteral("product_guid"), l.productGuid);
    addText(form, QStringLiteral("sku"), l.sku);
    addNumber(form, QStringLiteral("qty"), l.qty);
    addText(form, QStringLiteral("serial"), l.serial);
    addNumber(form, QStringLiteral("cost"), l.cost);
    addNumber(form, QStringLiteral("sell"), l.sell);
    addNumber(form, QStringLiteral("discount"), l.discount);
    addNumber(form, QStringLiteral("discount_percentage"), l.discountPercentage);
    addNumber(form, QStringLiteral("vat"), l.vat);
    addText(form, QStringLiteral("movementguid"), l.movementGuid);
    addText(form, QStringLiteral("note"), l.note);
    addText(form, QStringLiteral("tax_type_id"), l.taxTypeId);
    return form;
}

// Sends a basket or a line and settles the record by the answer. A failed write leaves it as it
// is, with its flags down, so the upload pass finds it again. The compile-time branches pick the
// path, the form and the sync step for each of the two types.
template<class R> QCoro::Task<void> BasketBloc::sendRecord(WriteVerb verb, FormFields form, std::shared_ptr<R> record)
{
    constexpr bool isBasket = std::is_same_v<R, Basket>;
    // The version a form carries: the full insert form, whichever form went, so that an answer is
    // compared with what the record holds now.
    const auto versionOf = [](const R& r) {
        if constexpr (isBasket)
            return basketForm(r).pairs();
        else
            return basketLineForm(r, r.basketGuid).pairs();
    };
    const OwnerGuard alive(this);
    // The bloc can go (a sign-out, a closed till) while the write is out; its answer then stays
    // with the write's journal, and the upload pass settles it.
    QPointer<BasketBloc> self(this);
    // The answer marks only the version it sent: a record changed meanwhile (a basket parked, taken
    // back or paid) is known to the backend now, and its change still waits to be sent.
    const QDateTime sentStamp = record->updatedAt;
    const auto sentVersion = versionOf(*record);
    const WriteResult result = co_await writeThrough(
        *m_client, verb, isBasket ? QStringLiteral("/baskets") : QStringLiteral("/basketlines"), std::move(form));
    if (!alive || !self || !result.succeeded)
        co_return;
    // Both the stamp and the content have to match. If a note was edited while the request was
    // out, the flags stay down and the edit is sent with the next write.
    if (record->updatedAt == sentStamp && versionOf(*record) == sentVersion) {
        if constexpr (isBasket)
            co_await updateBasketSync(record);
        else
            co_await updateBasketLineSync(record);
    } else if (!record->createdAt.isValid()) {
        // The backend has accepted an earlier version, so the record gets its createdAt to show
        // that it is known there. The flags are not raised, because the newer version has yet to
        // go.
        if constexpr (isBasket)
            record->createdAt = record->madeAt.isValid() ? record->madeAt : QDateTime::currentDateTime();
        else
            record->createdAt = QDateTime::currentDateTime();
        if (record->isInBox()) {
            if constexpr (isBasket)
                m_baskets.save(record);
            else
                m_lines.save(record);
        }
    }
}

QCoro::Task<void> BasketBloc::sendBasket(WriteVerb verb, FormFields form, std::shared_ptr<Basket> basket)
{
    return sendRecord(verb, std::move(form), std::move(basket));
}

QCoro::Task<void> BasketBloc::sendLine(WriteVerb verb, FormFields form, std::shared_ptr<BasketLine> line)
{
    return sendRecord(verb, std::move(form), std::move(line));
}

// A plain function, not a coroutine: the form is built from the record at the moment of the call,
// and the task of the sender is handed straight back. The other insert and update senders below
// work the same way.
QCoro::Task<void> BasketBloc::insertBasketConveyan(std::shared_ptr<Basket> basket)
{
    return sendBasket(WriteVerb::post, basketForm(*basket), basket);
}

QCoro::Task<void> BasketBloc::updateBasketConveyan(std::shared_ptr<Basket> basket)
{
    return sendBasket(WriteVerb::patch, basketUpdateForm(*basket), basket);
}

// Sends the parked form, but the answer is compared by the full insert form like the others, so a
// basket reopened while this is out keeps its change to send if its stamp or fields moved.
QCoro::Task<void> BasketBloc::insertStoredBasketConveyan(std::shared_ptr<Basket> basket)
{
    return sendBasket(WriteVerb::post, storedBasketForm(*basket), basket);
}

QCoro::Task<void> BasketBloc::updateStoredBasketConveyan(std::shared_ptr<Basket> basket)
{
    return sendBasket(WriteVerb::patch, storedBasketUpdateForm(*basket), basket);
}

QCoro::Task<void> BasketBloc::updateBasketWithCreatedAtConveyan(std::shared_ptr<Basket> basket)
{
    return sendBasket(WriteVerb::patch, createdAtBasketForm(*basket), basket);
}

QCoro::Task<void> BasketBloc::insertBasketLineConveyan(std::shared_ptr<BasketLine> line)
{
    return sendLine(WriteVerb::post, basketLineForm(*line, line->basketGuid), line);
}

QCoro::Task<void> BasketBloc::updateBasketLineConveyan(std::shared_ptr<BasketLine> line)
{
    return sendLine(WriteVerb::patch, basketLineForm(*line, line->basketGuid), line);
}

// Names the given basket in the form, while sendRecord compares the line with its own basketGuid
// on both sides, so a difference between the two is not taken for a change.
QCoro::Task<void> BasketBloc::insertBasketLineWBasketConveyan(
    std::shared_ptr<BasketLine> line, std::shared_ptr<Basket> basket)
{
    FormFields form = basketLineForm(*line, basket->guid);
    qCDebug(lcBlocs).noquote() << basketFormLogLine(form);
    return sendLine(WriteVerb::post, std::move(form), line);
}

QCoro::Task<void> BasketBloc::updateBasketLineWBasketConveyan(
    std::shared_ptr<BasketLine> line, std::shared_ptr<Basket> basket)
{
    return sendLine(WriteVerb::patch, basketLineForm(*line, basket->guid), line);
}

// Sends the DELETE with a client of its own, held by this coroutine until the answer is in. The
// answer is not read and the local record is left alone.
QCoro::Task<void> BasketBloc::deleteBasketConveyan(std::shared_ptr<Basket> basket)
{
    FormFields form = namingForm(QStringLiteral("guid"), basket->guid);
    const auto client = createPerformanceHttpClient();
    co_await writeThrough(*client, WriteVerb::delete_, QStringLiteral("/baskets"), form);
}

QCoro::Task<void> BasketBloc::deleteBasketLineConveyan(std::shared_ptr<BasketLine> line)
{
    FormFields form = namingForm(QStringLiteral("guid"), line->guid);
    const auto client = createPerformanceHttpClient();
    co_await writeThrough(*client, WriteVerb::delete_, QStringLiteral("/basketlines"), form);
}

// Marks the basket as accepted. Its updatedAt is not moved, because mostRecentOpenBasket chooses
// by it and an answer from the backend is no edit.
QCoro::Task<void> BasketBloc::updateBasketSync(std::shared_ptr<Basket> basket)
{
    try {
        basket->isUploaded = true;
        basket->isSynced = true;
        // The backend dates a completed sale when it was made (a parked one it had dated when it
        // was parked); anything else when first accepted.
        if (basket->madeAt.isValid())
            basket->createdAt = basket->madeAt;
        else if (!basket->createdAt.isValid())
            basket->createdAt = QDateTime::currentDateTime();
        // The basket may have been removed while the write was out; saving is left out then, so
        // the late answer does not act on a box that no longer holds it.
        if (basket->isInBox())
            m_baskets.save(basket);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating basket after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Unlike the basket's, a line's updatedAt moves to the moment of acceptance; createdAt is set the
// first time and kept after that, with the same instant used for both.
QCoro::Task<void> BasketBloc::updateBasketLineSync(std::shared_ptr<BasketLine> line)
{
    try {
        line->isUploaded = true;
        line->isSynced = true;
        const QDateTime now = QDateTime::currentDateTime();
        if (!line->createdAt.isValid())
            line->createdAt = now;
        line->updatedAt = now;
        if (line->isInBox())
            m_lines.save(line);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating basketLine after cloud sync: "), std::current_exception());
    }
    co_return;
}
