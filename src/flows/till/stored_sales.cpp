#include "flows/till/stored_sales.h"

#include "backend/in_flight.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/owner_guard.h"
#include "blocs/service_registry.h"
#include "flows/till/sale_printing.h"
#include "flows/till/till_services.h"
#include "store/box.h"
#include "store/store.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcTill, "tuvane.till")

namespace {

// Taken up again while its lines went (and maybe paid since): the basket is the till's sale now,
// which its own writes send; a stored copy sent after them would land over the sale.
bool stillStored(const Basket& basket)
{
    return basket.status == BasketStatus::parked && !basket.deletedAt.isValid();
}

bool storedSaleIsNew(const Basket& basket)
{
    return !basket.createdAt.isValid() && !basket.isSynced;
}

QString storedSaleError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

class StoredSaleInFlight
{
public:
    StoredSaleInFlight(std::shared_ptr<Basket> basket, std::vector<std::shared_ptr<BasketLine>> lines)
        : m_basket(std::move(basket))
        , m_lines(std::move(lines))
    {
        in_flight::mark(m_basket.get(), true);
        for (const auto& line : m_lines)
            in_flight::mark(line.get(), true);
    }
    ~StoredSaleInFlight()
    {
        in_flight::mark(m_basket.get(), false);
        for (const auto& line : m_lines)
            in_flight::mark(line.get(), false);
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
    // The till can close (a restart, a sign-out) while these are out: the services then go, and
    // what was not sent is the upload pass's at the next start.
    const OwnerGuard alive(&baskets);
    const auto lines = baskets.linesOf(*basket);
    if (lines.empty() || basket->isSynced)
        co_return;
    // An upload pass that starts meanwhile leaves these to this upload: one POST per record.
    StoredSaleInFlight inFlight(basket, lines);
    try {
        if (storedSaleIsNew(*basket)) {
            for (const auto& line : lines) {
                if (!line->createdAt.isValid() && !line->isSynced)
                    co_await baskets.insertBasketLineWBasketConveyan(line, basket);
                if (!alive)
                    co_return;
            }
            if (!stillStored(*basket))
                co_return;
            co_await baskets.insertStoredBasketConveyan(basket);
        } else {
            for (const auto& line : lines) {
                if (line->isSynced)
                    continue;
                if (line->createdAt.isValid())
                    co_await baskets.updateBasketLineWBasketConveyan(line, basket);
                else
                    co_await baskets.insertBasketLineWBasketConveyan(line, basket);
                if (!alive)
                    co_return;
            }
            if (!stillStored(*basket))
                co_return;
            co_await baskets.updateStoredBasketConveyan(basket);
        }
    } catch (...) {
        // The sale is parked locally already; the upload pass sends what did not get through.
        qCDebug(lcTill).noquote() << QStringLiteral("Error uploading stored sale: ")
                + storedSaleError(std::current_exception());
    }
}

QCoro::Task<PrintOutcome> printKitchenOrders(std::shared_ptr<Basket> basket)
{
    if (!basket)
        co_return PrintOutcome {};
    co_return co_await printKitchenOrdersAll(basket, service<BasketBloc>().linesOf(*basket));
}
