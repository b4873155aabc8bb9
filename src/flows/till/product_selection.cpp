#include "flows/till/product_selection.h"

#include "backend/connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "flows/payments/payment_session.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "models/site.h"
#include "store/box.h"
#include "store/build_behind.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_value.h"
#include "sync/retrieval_utility.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <cmath>
#include <map>
#include <qcoro/qcorotimer.h>

namespace {

PromotionLookup& selectionPromotionLookup()
{
    static PromotionLookup lookup;
    return lookup;
}

QCoro::Task<std::optional<double>> selectionNoPromotion(QString, QString, QString)
{
    co_return 0.0;
}

// Whether the line's discount is the one the last promotion lookup gave it (the cashier has not
// typed another since).
bool discountCameFromPromotion(const BasketLine& line)
{
    return line.promotionPercentage && line.discountPercentage
        && std::llround(*line.discountPercentage * 100) == std::llround(*line.promotionPercentage * 100);
}

// Whether the till asks the backend at all: a promotion that is not waiting for its delete.
bool anyPromotionStored()
{
    Box* promotions = localStore().box(QStringLiteral("promotionBox"));
    if (!promotions)
        return false;
    bool found = false;
    promotions->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (found)
            return;
        const auto promotion = std::dynamic_pointer_cast<Promotion>(record);
        found = promotion && !promotion->deletedAt.isValid();
    });
    return found;
}

QString couponQueryText(const Basket& basket)
{
    return basket.coupon && !basket.coupon->isEmpty() ? *basket.coupon : QStringLiteral("null");
}

QString customerQueryText(const Basket& basket)
{
    return basket.communityGuid && !basket.communityGuid->isEmpty() ? *basket.communityGuid : QStringLiteral("null");
}

PromotionLookup currentLookup()
{
    return selectionPromotionLookup() ? selectionPromotionLookup() : PromotionLookup(selectionNoPromotion);
}

// Puts one answer on its line: a promotion above 0 replaces a discount a promotion gave (or none);
// "no promotion" takes back only a discount a promotion gave; a failed lookup changes nothing. A
// discount the cashier typed is never replaced.
QHash<QString, QString>& promotionNamesOnLines()
{
    // The backend's answers belong to this run of the services: a till started again (or signed in
    // anew) reads the names from its stored promotions instead.
    static QHash<QString, QString> names;
    static std::optional<OwnerGuard> run;
    if (!run || !*run) {
        names.clear();
        run = OwnerGuard::ofServices();
    }
    return names;
}

// The lookups asked per line, the latest last: an answer to an earlier one (the scan's, before a
// customer or a coupon came onto the sale) may arrive after a later one and would undo what that
// put on the line.
struct LineAsk
{
    quint64 ask = 0;
    std::weak_ptr<BasketLine> line;
};

QHash<QString, LineAsk>& latestAskOfLine()
{
    static QHash<QString, LineAsk> asks;
    return asks;
}

quint64 askAbout(const std::shared_ptr<BasketLine>& line)
{
    static quint64 counter = 0;
    const quint64 ask = ++counter;
    if (!line || !line->guid)
        return ask;
    QHash<QString, LineAsk>& asks = latestAskOfLine();
    // Lines that left the store need no guard.
    if (asks.size() > 256) {
        for (auto it = asks.begin(); it != asks.end();) {
            const auto held = it->line.lock();
            it = held && held->isInBox() ? std::next(it) : asks.erase(it);
        }
    }
    asks.insert(*line->guid, {ask, line});
    return ask;
}

bool overtaken(const std::shared_ptr<BasketLine>& line, quint64 ask)
{
    if (!line || !line->guid)
        return false;
    const auto it = latestAskOfLine().constFind(*line->guid);
    return it != latestAskOfLine().constEnd() && it->ask != ask;
}

std::shared_ptr<BasketLine> topLineOfProduct(const Basket& basket, const QString& productGuid)
{
    for (const auto& candidate : service<BasketBloc>().linesOf(basket)) {
        if (candidate->productGuid == productGuid && (!candidate->parent || candidate->parent->isEmpty()))
            return candidate;
    }
    return nullptr;
}

QHash<QString, int>& promotionLookupsOutByBasket()
{
    static QHash<QString, int> out;
    return out;
}

// Counts a lookup of the basket as out for as long as it lives (the ask, its answer and the line's
// update).
class PromotionLookupOut
{
public:
    explicit PromotionLookupOut(QString basketGuid)
        : m_guid(std::move(basketGuid))
    {
        ++promotionLookupsOutByBasket()[m_guid];
    }
    ~PromotionLookupOut()
    {
        auto& out = promotionLookupsOutByBasket();
        if (--out[m_guid] <= 0)
            out.remove(m_guid);
    }
    PromotionLookupOut(const PromotionLookupOut&) = delete;
    PromotionLookupOut& operator=(const PromotionLookupOut&) = delete;

private:
    QString m_guid;
};

quint64 latestAskOf(const BasketLine& line)
{
    return latestAskOfLine().value(line.guid.value_or(QString())).ask;
}

QCoro::Task<void> putOnceThePaymentCloses(std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line,
    std::optional<double> percentage, QString name, quint64 ask);

// The lines of each basket whose latest promotion lookup failed (the backend out of reach): the
// sale is not known to carry the promotions it should, and Pay asks again for them.
QHash<QString, QSet<QString>>& uncheckedLinesByBasket()
{
    static QHash<QString, QSet<QString>> unchecked;
    return unchecked;
}

void noteLookup(const Basket& basket, const std::shared_ptr<BasketLine>& line, bool answered)
{
    if (!line || !line->guid)
        return;
    const QString basketGuid = basket.guid.value_or(QString());
    QHash<QString, QSet<QString>>& unchecked = uncheckedLinesByBasket();
    if (!answered) {
        unchecked[basketGuid].insert(*line->guid);
        return;
    }
    const auto it = unchecked.find(basketGuid);
    if (it == unchecked.end())
        return;
    it->remove(*line->guid);
    if (it->isEmpty())
        unchecked.erase(it);
}

QCoro::Task<PromotionOutcome> putPromotionOnLine(
    std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line, std::optional<double> percentage, QString name)
{
    PromotionOutcome outcome;
    outcome.line = line;
    outcome.promotionName = name;
    noteLookup(*basket, line, percentage.has_value());
    if (!percentage) {
        outcome.kind = PromotionOutcome::Kind::lookupFailed;
        co_return outcome;
    }
    outcome.percentage = *percentage;
    if (!basket->isInBox() || !line || !line->isInBox() || line->deletedAt.isValid()
        || line->basketGuid != basket->guid)
        co_return outcome;
    // A sale paid, stored or voided while the answer was out keeps the figures it was left at: what
    // the payment took is what it holds. One being paid keeps them while its payment is open, and
    // takes the answer if the cashier goes back to the basket.
    if (basket->status.value_or(qint64(BasketStatus::open)) != BasketStatus::open)
        co_return outcome;
    if (PaymentSession::isPaying(basket->guid.value_or(QString()))) {
        runDetached(putOnceThePaymentCloses(basket, line, percentage, name, latestAskOf(*line)),
            QStringLiteral("Promotion after the payment"));
        co_return outcome;
    }
    const bool cashiersOwn = !discountCameFromPromotion(*line)
        && (std::llround(line->discountPercentage.value_or(0.0) * 100) != 0
            || std::llround(line->discount.value_or(0.0) * 100) != 0);
    // A discount the cashier gave stays, whatever a customer or a coupon would bring; the caller
    // tells the cashier.
    if (cashiersOwn) {
        if (std::llround(*percentage * 100) > 0)
            outcome.kind = PromotionOutcome::Kind::keptOwnDiscount;
        co_return outcome;
    }
    if (*percentage <= 0) {
        if (!discountCameFromPromotion(*line))
            co_return outcome;
        line->promotionPercentage.reset();
        promotionNamesOnLines().remove(line->guid.value_or(QString()));
    } else {
        line->promotionPercentage = *percentage;
        promotionNamesOnLines().insert(line->guid.value_or(QString()), name);
        outcome.kind = PromotionOutcome::Kind::applied;
    }
    BasketLineUpdate update;
    update.discount = *percentage;
    update.discountMode = DiscountMode::percentage;
    co_await service<BasketBloc>().updateBasketLine(basket, line, update);
    co_return outcome;
}

// The answer that came while the sale's payment was open: once the payment has closed, a sale
// still open (the cashier went back to the basket) takes it, unless a later ask about the line has
// gone out since.
QCoro::Task<void> putOnceThePaymentCloses(std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> line,
    std::optional<double> percentage, QString name, quint64 ask)
{
    const OwnerGuard alive = OwnerGuard::ofServices();
    const QString guid = basket->guid.value_or(QString());
    const PromotionLookupOut out(guid);
    while (PaymentSession::isPaying(guid)) {
        const std::chrono::milliseconds step(50);
        co_await QCoro::sleepFor(step);
        if (!alive)
            co_return;
    }
    if (!basket->isInBox() || overtaken(line, ask))
        co_return;
    co_await putPromotionOnLine(basket, line, percentage, name);
}

std::vector<std::shared_ptr<Composite>> selectionLiveRows(BasketBloc& baskets, const Product& product)
{
    std::vector<std::shared_ptr<Composite>> rows;
    for (const auto& row : baskets.compositeRowsOf(product.guid)) {
        if (!row->deletedAt.isValid())
            rows.push_back(row);
    }
    return rows;
}

QCoro::Task<void> selectionAddChosen(
    std::shared_ptr<ProductSelectionScreen> screen, std::shared_ptr<Product> variant, double qty)
{
    BasketBloc& baskets = service<BasketBloc>();
    ScreenContext& context = screen->screenContext();
    const auto basket = co_await baskets.getMostRecentBasket(context);
    co_await baskets.addOrUpdateBasketLine(basket, variant, qty);
    const QString variantGuid = variant->guid.value_or(QString());
    const PromotionOutcome outcome = co_await applyPromotion(basket, context, variantGuid);
    tellIfPromotionsNotChecked(context, *basket, outcome);
}

QCoro::Task<void> selectionAddChosenComponent(std::shared_ptr<Basket> basket, std::shared_ptr<BasketLine> parentLine,
    std::shared_ptr<Product> variant, double perParent)
{
    // The sale may have moved on while the picker was open.
    if (!basket->isInBox() || !parentLine->isInBox())
        co_return;
    co_await service<BasketBloc>().addOrUpdateCompositeBasketLine(basket, variant, parentLine, perParent);
}

} // namespace

QCoro::Task<void> ProductSelectionScreen::checkConnection()
{
    if (std::shared_ptr<ConnectionContext> connection = connectionContext())
        co_await HttpUtility::checkConnection(std::move(connection));
}

QCoro::Task<void> ProductSelectionScreen::downloadCompositeComponents(QString compositeGuid)
{
    RetrievalUtility utility;
    const QString member = QStringLiteral("fetchUpsertCompositeProducts");
    QStringList parameters;
    parameters << compositeGuid;
    if (utility.hasUpsert(member))
        co_await utility.fetchUpsert(member, screenContext(), parameters);
}

namespace {

// The composites of the catalogue, found from the stored type without building the other products,
// a slice of the box per event-loop turn: a year's catalogue is walked behind the main screen.
QCoro::Task<std::vector<std::shared_ptr<Product>>> storedComposites(QPointer<Box> box)
{
    std::vector<std::shared_ptr<Product>> products;
    const int number = Product::fields().storedNumberOf("type");
    if (number < 0 || !box)
        co_return products;
    StoredFieldTest mayBeComposite = [](const Record* built, const StoreValue* stored) {
        if (built) {
            const auto* product = dynamic_cast<const Product*>(built);
            return !product || product->type == 2;
        }
        return !stored || stored->kind() != ValueKind::Int || stored->toInt() == 2;
    };
    // Not in the turn that shows the main screen, which is painted first.
    const std::chrono::milliseconds nextTurn(0);
    co_await QCoro::sleepFor(nextTurn);
    std::vector<BoxKey> keys;
    const quint8 field = quint8(number);
    const std::chrono::milliseconds turn(8);
    try {
        keys = co_await keysWithStoredValueBehind(box, field, mayBeComposite, turn);
    } catch (const StoreError&) {
        co_return products; // closed meanwhile (a sign-out): the next start asks again
    }
    if (!box)
        co_return products;
    for (const BoxKey& key : keys) {
        if (auto product = box->getAs<Product>(key))
            products.push_back(std::move(product));
    }
    co_return products;
}

} // namespace

QCoro::Task<void> downloadMissingCompositeComponents(std::shared_ptr<ScreenContext> context)
{
    if (!ServiceRegistry::current().has<ProductBloc>() || !ServiceRegistry::current().has<LocalConfigBloc>())
        co_return;
    QPointer<Box> productBox = service<ProductBloc>().productBox();
    const std::vector<std::shared_ptr<Product>> composites = co_await storedComposites(productBox);
    if (!ServiceRegistry::current().has<ProductBloc>() || !ServiceRegistry::current().has<LocalConfigBloc>())
        co_return;
    QStringList missing;
    BasketBloc& baskets = service<BasketBloc>();
    for (const auto& product : composites) {
        if (product->type == 2 && product->guid && !product->deletedAt.isValid()
            && selectionLiveRows(baskets, *product).empty())
            missing.append(*product->guid);
    }
    RetrievalUtility utility;
    const QString member = QStringLiteral("fetchUpsertCompositeProducts");
    if (!utility.hasUpsert(member))
        co_return;
    // One after the other, and only while the till is online: a lost connection ends the round,
    // the next start asks again for what is still missing.
    for (const QString& guid : missing) {
        if (!service<LocalConfigBloc>().isOnline())
            co_return;
        QStringList parameters;
        parameters << guid;
        co_await utility.fetchUpsert(member, *context, parameters);
    }
}

void setPromotionLookup(PromotionLookup lookup)
{
    selectionPromotionLookup() = std::move(lookup);
}

ScannedProductResult getProductFromBarcode(const QString& code)
{
    BasketBloc& baskets = service<BasketBloc>();
    if (code.size() > 11) {
        bool isNumber = false;
        const double cents = code.mid(7, 5).toDouble(&isNumber);
        // A label whose price part is not a number is no scale label: the whole code goes on.
        if (isNumber && std::isfinite(cents)) {
            const auto products = baskets.sellableProductsBySku(code.mid(1, 6));
            if (!products.empty())
                return {products.front(), cents / 100};
        }
    }
    const auto barcodes = baskets.barcodesByCode(code);
    if (!barcodes.empty() && barcodes.front()->productGuid) {
        const auto product = baskets.productByGuid(barcodes.front()->productGuid);
        if (product && product->live == QStringLiteral("1") && !product->deletedAt.isValid())
            return {product, std::nullopt};
    }
    const auto bySku = baskets.sellableProductsBySku(code);
    if (!bySku.empty())
        return {bySku.front(), std::nullopt};
    return {};
}

double calculateWeightedQty(std::optional<double> price, const Product& product)
{
    // A plain code sells one, whatever the product's own price.
    if (!price)
        return 1;
    const double sell = product.sell.value_or(0.0);
    if (!(sell > 0))
        return 0;
    const double value = price.value_or(sell);
    return QString::number(value / sell, 'f', 3).toDouble();
}

std::vector<std::shared_ptr<Product>> sellableVariantsOf(const Product& product)
{
    std::vector<std::shared_ptr<Product>> out;
    for (const auto& child : service<ProductBloc>().variantChildren(product)) {
        if (child->live == QStringLiteral("1"))
            out.push_back(child);
    }
    return out;
}

QCoro::Task<void> handleProductSelection(
    std::shared_ptr<ProductSelectionScreen> screen, QString productGuid, double qty)
{
    BasketBloc& baskets = service<BasketBloc>();
    ScreenContext& context = screen->screenContext();
    const auto product = baskets.productByGuid(productGuid);
    if (!product)
        co_return;
    if (!checkPermission(context, QStringLiteral("Allow Sale")))
        co_return;
    // A refund takes back only what its sale sold.
    if (const auto open = baskets.mostRecentOpenBasket(); open && baskets.isRefundBasket(*open)) {
        context.showToast(QStringLiteral("A refund takes back only what the sale sold."), QStringLiteral("Refund"),
            ScreenToastKind::error);
        co_return;
    }

    switch (product->type.value_or(0)) {
    case 1:
    case 4: {
        const auto basket = co_await baskets.getMostRecentBasket(context);
        co_await baskets.addOrUpdateBasketLine(basket, product, qty);
        const PromotionOutcome outcome = co_await applyPromotion(basket, context, productGuid);
        tellIfPromotionsNotChecked(context, *basket, outcome);
        break;
    }
    case 3: {
        auto onChosen = [screen, qty](std::shared_ptr<Product> variant) {
            if (variant)
                runDetached(selectionAddChosen(screen, variant, qty), QStringLiteral("Variant selection"));
        };
        screen->showVariantSelectionModal(product, sellableVariantsOf(*product), std::move(onChosen));
        break;
    }
    case 2: {
        auto rows = selectionLiveRows(baskets, *product);
        if (rows.empty()) {
            // The health check first: it says whether the till is online and sends what waits.
            co_await screen->checkConnection();
            co_await screen->downloadCompositeComponents(productGuid);
            rows = selectionLiveRows(baskets, *product);
            if (rows.empty()) {
                // Sold without its components it would move no stock: the cashier is told why not.
                const QString name = product->name.value_or(QString()).trimmed();
                const QString named = name.isEmpty() ? QStringLiteral("This product") : name;
                const bool online
                    = !ServiceRegistry::current().has<LocalConfigBloc>() || service<LocalConfigBloc>().isOnline();
                context.showToast(online
                        ? QStringLiteral("%1 cannot be sold: none of its components could be found. Check them in "
                                         "the product editor and try again.")
                              .arg(named)
                        : QStringLiteral("%1 cannot be sold while the till is offline: its components have not been "
                                         "downloaded yet. Connect to the internet and try again.")
                              .arg(named),
                    QStringLiteral("Product Not Available"), ScreenToastKind::error);
                co_return;
            }
        }
        const bool variantComposite = baskets.compositeContainsVariant(rows);
        const auto basket = co_await baskets.getMostRecentBasket(context);
        std::shared_ptr<BasketLine> parentLine;
        if (variantComposite)
            parentLine = co_await baskets.addAndRetreiveCompositeBasketLine(basket, product, qty);
        else
            parentLine = co_await baskets.addAndRetreiveBasketLine(basket, product, qty);
        for (const auto& row : rows) {
            const auto component = baskets.productByGuid(row->productGuid);
            if (!component)
                continue;
            const double perParent = row->qty.value_or(1.0);
            if (!variantComposite) {
                co_await baskets.addOrUpdateStandardCompositeBasketLine(basket, component, parentLine, perParent, qty);
                continue;
            }
            switch (component->type.value_or(0)) {
            case 1:
            case 4:
                co_await baskets.addOrUpdateCompositeBasketLine(basket, component, parentLine, perParent);
                break;
            case 3: {
                auto onChosen = [basket, parentLine, perParent](std::shared_ptr<Product> variant) {
                    if (variant)
                        runDetached(selectionAddChosenComponent(basket, parentLine, variant, perParent),
                            QStringLiteral("Composite variant selection"));
                };
                screen->showVariantSelectionModal(component, sellableVariantsOf(*component), std::move(onChosen));
                break;
            }
            default:
                break;
            }
        }
        const PromotionOutcome outcome = co_await applyPromotion(basket, context, productGuid, parentLine);
        tellIfPromotionsNotChecked(context, *basket, outcome);
        break;
    }
    default:
        break;
    }
}

QCoro::Task<PromotionOutcome> applyPromotion(
    std::shared_ptr<Basket> basket, ScreenContext& context, QString productGuid, std::shared_ptr<BasketLine> line)
{
    Q_UNUSED(context);
    if (!anyPromotionStored())
        co_return PromotionOutcome {};
    const PromotionLookupOut out(basket->guid.value_or(QString()));
    const PromotionLookup lookup = currentLookup();
    const QString coupon = couponQueryText(*basket);
    const QString customer = customerQueryText(*basket);
    if (!line)
        line = topLineOfProduct(*basket, productGuid);
    const quint64 ask = askAbout(line);
    const std::optional<double> percentage = co_await lookup(coupon, customer, productGuid);
    if (!basket->isInBox() || overtaken(line, ask))
        co_return PromotionOutcome {};
    if (!line)
        line = topLineOfProduct(*basket, productGuid);
    const QString name = PromotionBloc::lastPromotionName(coupon, customer, productGuid);
    PromotionOutcome outcome = co_await putPromotionOnLine(basket, line, percentage, name);
    co_return outcome;
}

QCoro::Task<void> applyPromotions(
    std::shared_ptr<Basket> basket, ScreenContext& context, std::vector<std::shared_ptr<BasketLine>> lines)
{
    Q_UNUSED(context);
    if (lines.empty() || !anyPromotionStored())
        co_return;
    const PromotionLookupOut out(basket->guid.value_or(QString()));
    const PromotionLookup lookup = currentLookup();
    const QString coupon = couponQueryText(*basket);
    const QString customer = customerQueryText(*basket);
    // Every lookup is under way before the first answer is awaited: a task runs at once up to
    // its first wait.
    std::vector<QCoro::Task<std::optional<double>>> answers;
    std::vector<quint64> asks;
    answers.reserve(lines.size());
    asks.reserve(lines.size());
    for (const auto& line : lines) {
        asks.push_back(askAbout(line));
        answers.push_back(lookup(coupon, customer, line->productGuid.value_or(QString())));
    }
    std::vector<std::optional<double>> percentages;
    percentages.reserve(answers.size());
    for (auto& answer : answers)
        percentages.push_back(co_await std::move(answer));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (overtaken(lines[i], asks[i]))
            continue;
        const QString productGuid = lines[i]->productGuid.value_or(QString());
        const QString name = PromotionBloc::lastPromotionName(coupon, customer, productGuid);
        co_await putPromotionOnLine(basket, lines[i], percentages[i], name);
    }
}

bool promotionLookupsOut(const QString& basketGuid)
{
    return promotionLookupsOutByBasket().value(basketGuid) > 0;
}

bool promotionsNotChecked(const QString& basketGuid)
{
    return uncheckedLinesByBasket().contains(basketGuid);
}

std::vector<std::shared_ptr<BasketLine>> linesWithPromotionsNotChecked(const Basket& basket)
{
    std::vector<std::shared_ptr<BasketLine>> lines;
    const QSet<QString> unchecked = uncheckedLinesByBasket().value(basket.guid.value_or(QString()));
    if (unchecked.isEmpty())
        return lines;
    for (const auto& line : service<BasketBloc>().linesOf(basket)) {
        if (line->guid && unchecked.contains(*line->guid))
            lines.push_back(line);
    }
    // A line taken off the sale meanwhile is no longer owed a lookup.
    if (lines.empty())
        uncheckedLinesByBasket().remove(basket.guid.value_or(QString()));
    return lines;
}

void tellIfPromotionsNotChecked(ScreenContext& context, const Basket& basket, const PromotionOutcome& outcome)
{
    if (outcome.kind != PromotionOutcome::Kind::lookupFailed || basket.status != BasketStatus::open)
        return;
    // Once per sale while its lookups fail: every further scan would say the same.
    static QSet<QString> told;
    static std::optional<OwnerGuard> run;
    if (!run || !*run) {
        told.clear();
        run = OwnerGuard::ofServices();
    }
    const QString guid = basket.guid.value_or(QString());
    if (told.contains(guid))
        return;
    told.insert(guid);
    context.showToast(kPromotionsNotCheckedText, kPromotionsNotCheckedTitle, ScreenToastKind::warning);
}

QCoro::Task<void> promotionLookupsAnswered(QString basketGuid, std::chrono::milliseconds bound)
{
    QElapsedTimer waited;
    waited.start();
    while (promotionLookupsOut(basketGuid) && waited.elapsed() < bound.count()) {
        const std::chrono::milliseconds step(20);
        co_await QCoro::sleepFor(step);
    }
}

namespace {

bool appliesTo(const std::optional<QStringList>& list, const std::optional<QString>& guid)
{
    return !list || list->isEmpty() || (guid && list->contains(*guid));
}

// The stored promotion that gives this line its rate, for a line whose answer came before the till
// last started: one for the basket's site, customer and coupon that names the product at that
// rate, else one without product rows whose own rate it is.
QString storedPromotionNameFor(const BasketLine& line)
{
    const long long rate = std::llround(line.promotionPercentage.value_or(0.0) * 100);
    const std::shared_ptr<Basket> basket = service<BasketBloc>().basketByGuid(line.basketGuid);
    std::optional<QString> site;
    if (Box* sites = localStore().box(QStringLiteral("siteBox"))) {
        if (const auto signedIn = firstSignedIn<Site>(*sites))
            site = signedIn->guid;
    }
    QString general;
    for (const auto& promotion : service<PromotionBloc>().promotions()) {
        if (promotion->deletedAt.isValid() || promotion->active.value_or(1) == 0 || !promotion->guid)
            continue;
        if (!appliesTo(promotion->sguids, site)
            || !appliesTo(promotion->internalLinks, basket ? basket->communityGuid : std::nullopt))
            continue;
        const QString coupon = promotion->couponCode.value_or(QString());
        if (!coupon.isEmpty() && (!basket || basket->coupon.value_or(QString()) != coupon))
            continue;
        const QString name = promotion->name.value_or(QString()).trimmed();
        const auto rows = service<PromotionProductBloc>().rowsOf(*promotion->guid);
        if (rows.empty()) {
            if (general.isEmpty() && std::llround(promotion->discountValue.value_or(0.0) * 100) == rate)
                general = name;
            continue;
        }
        for (const auto& row : rows) {
            const double rowRate = row->discountPercentage.value_or(promotion->discountValue.value_or(0.0));
            if (row->productGuid == line.productGuid && std::llround(rowRate * 100) == rate && !name.isEmpty())
                return name;
        }
    }
    return general;
}

} // namespace

QString promotionNameOnLine(const BasketLine& line)
{
    if (!discountCameFromPromotion(line))
        return {};
    QString name = promotionNamesOnLines().value(line.guid.value_or(QString()));
    // The backend's answer is not kept across a restart; the promotion it came from is.
    if (name.isEmpty())
        name = storedPromotionNameFor(line);
    return name.isEmpty() ? QStringLiteral("Promotion") : name;
}
