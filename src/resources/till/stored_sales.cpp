/*
 * Uploads a stored sale and sends kitchen orders and the drawer pulse to the receipt printers.
 * postBasket marks the basket and its lines as in flight, sends the lines before the basket and
 * turns an exception into a log line. Kitchen printing runs from receiptPrinters through
 * kitchenRoutes, which picks the printers, to the replaceable TillServices, one printer at a time.
 * A failed upload or print is not reported to the caller.
 */
#include "resources/till/stored_sales.h"

#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "resources/till/till_services.h"
#include "resources/utils/upload_templates.h"
#include "store/box.h"
#include "store/store.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcTill, "tuvane.till")

namespace {

// createdAt and isSynced are among the fields an upload stamps, so a basket with neither takes the
// insert path. A valid createdAt with isSynced false leads to the update path instead.
bool storedSaleIsNew(const Basket& basket)
{
    return !basket.createdAt.isValid() && !basket.isSynced;
}

QString storedSaleError(std::exception_ptr error)
{
    // An exception_ptr cannot be inspected directly: rethrowing gives access to what(), and the
    // last handler covers thrown values that are not a std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Holds the in-flight marks for as long as it lives. As a local of a coroutine it survives each
// co_await and clears the marks on every way out, exceptions included. It shares ownership because
// the marks are set by raw pointer, so the records must not be freed before the destructor has
// run.
class StoredSaleInFlight
{
public:
    StoredSaleInFlight(std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines)
        : m_basket(std::move(basket))
        , m_lines(std::move(lines))
    {
        // Reads the members, since the parameters were already moved from in the initialiser list.
        UploadPass::setInFlight(m_basket.get(), true);
        for (const auto& line : m_lines)
            UploadPass::setInFlight(line.get(), true);
    }
    ~StoredSaleInFlight()
    {
        UploadPass::setInFlight(m_basket.get(), false);
        for (const auto& line : m_lines)
            UploadPass::setInFlight(line.get(), false);
    }

private:
    std::shared_ptr<Basket> m_basket;
    std::vector<std::shared_ptr<BasketLine>> m_lines;
};

} // namespace

std::vector<std::shared_ptr<ReceiptPrinter>> receiptPrinters()
{
    Box* box = localStore().box(QStringLiteral("receiptPrinterBox"));
    if (!box)
        return {};
    return box->valuesAs<ReceiptPrinter>();
}

QCoro::Task<void> postBasket(std::shared_ptr<Basket> basket)
{
    BasketBloc& baskets = service<BasketBloc>();
    const auto lines = baskets.linesOf(*basket);
    if (lines.empty() || basket->isSynced)
        co_return;
    // An upload pass that starts meanwhile leaves these to this upload: one POST per record.
    StoredSaleInFlight inFlight(basket, lines);
    try {
        // Both branches send the lines first: an exception from one line skips the remaining lines
        // and the basket itself.
        if (storedSaleIsNew(*basket)) {
            for (const auto& line : lines) {
                if (!line->createdAt.isValid() && !line->isSynced)
                    co_await baskets.insertBasketLineWBasketConveyan(line, basket);
            }
            co_await baskets.insertStoredBasketConveyan(basket);
        } else {
            for (const auto& line : lines) {
                if (line->isSynced)
                    continue;
                // Decided per line: one added after the basket was first uploaded has no createdAt
                // yet and is inserted, while an earlier one is updated.
                if (line->createdAt.isValid())
                    co_await baskets.updateBasketLineWBasketConveyan(line, basket);
                else
                    co_await baskets.insertBasketLineWBasketConveyan(line, basket);
            }
            co_await baskets.updateStoredBasketConveyan(basket);
        }
    } catch (...) {
        // The sale is parked locally already; the upload pass sends what did not get through.
        qCDebug(lcTill).noquote() << QStringLiteral("Error uploading stored sale: ")
                + storedSaleError(std::current_exception());
    }
}

// Gathers the basket's category guids once, then compares each kitchen printer's list with them.
// For a basket with categories B and C, a printer that wants A and B gets a route with B, and one
// that wants only A gets no route. An empty list inside a returned route therefore means
// everything, not nothing.
std::vector<KitchenRoute> kitchenRoutes(const std::vector<std::shared_ptr<BasketLine>>& lines,
    const std::vector<std::shared_ptr<ReceiptPrinter>>& printers, const ProductLookup& productOf)
{
    QSet<QString> categories;
    for (const auto& line : lines) {
        const auto product = productOf(line->productGuid);
        if (!product)
            continue;
        if (product->categoryGuid)
            categories.insert(*product->categoryGuid);
        // The parent's category is added beside the variant's own, so a printer set up for either
        // one matches.
        if (product->type == 4) {
            if (const auto parent = productOf(product->parent); parent && parent->categoryGuid)
                categories.insert(*parent->categoryGuid);
        }
    }
    std::vector<KitchenRoute> routes;
    for (const auto& printer : printers) {
        if (!printer->isKitchenPrinter.value_or(false))
            continue;
        const QString description = printer->description.value_or(QString());
        qCDebug(lcTill).noquote() << QStringLiteral("Printing kitchen order for printer: ") + description;
        const QStringList wanted = printer->kitchenPrinterCategories.value_or(QStringList());
        if (wanted.isEmpty()) {
            qCDebug(lcTill).noquote() << QStringLiteral("Printing all categories for printer: ") + description;
            // Routed even when no category was gathered, for example when productOf finds none of
            // the products.
            routes.push_back({printer, {}});
            continue;
        }
        QStringList matching;
        for (const QString& category : wanted) {
            if (categories.contains(category))
                matching << category;
        }
        if (matching.isEmpty()) {
            qCDebug(lcTill).noquote() << QStringLiteral("No matching categories found for printer: ") + description;
            continue;
        }
        qCDebug(lcTill).noquote() << QStringLiteral("Matching categories: ") + matching.join(QStringLiteral(", "));
        routes.push_back({printer, matching});
    }
    return routes;
}

QCoro::Task<void> printKitchenOrders(std::shared_ptr<Basket> basket)
{
    const auto printers = receiptPrinters();
    if (printers.empty() || !basket)
        co_return;
    BasketBloc& baskets = service<BasketBloc>();
    const auto lines = baskets.linesOf(*basket);
    const auto productOf = [&baskets](const std::optional<QString>& guid) { return baskets.productByGuid(guid); };
    // The temporary vector of routes lives until the loop ends, so the reference stays valid
    // across the co_await.
    for (const KitchenRoute& route : kitchenRoutes(lines, printers, productOf)) {
        try {
            TillServices& services = tillServices();
            // Building the order happens inside the try as well, so a failure there costs only
            // this printer its order.
            co_await services.printReceipt(route.printer, services.buildKitchenOrder(*basket, lines, *route.printer));
        } catch (...) {
            qCDebug(lcTill).noquote() << QStringLiteral("Error printing receipt: ")
                    + storedSaleError(std::current_exception());
        }
    }
}

QCoro::Task<void> openCashDrawerOnAll()
{
    // There is no kitchen filter here, unlike in kitchenRoutes.
    for (const auto& printer : receiptPrinters()) {
        try {
            co_await tillServices().printReceipt(printer, openCashDrawer());
        } catch (...) {
            qCDebug(lcTill).noquote() << QStringLiteral("Error opening cash drawer: ")
                    + storedSaleError(std::current_exception());
        }
    }
}
