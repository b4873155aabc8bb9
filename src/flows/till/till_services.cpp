/*
 * Keeps one shared, replaceable object for the till's payment screens and slip printing. The
 * default one answers the three payment requests with a warning toast only, while its slip methods
 * build the bytes that printReceipt() then sends to a printer. Callers reach whichever object is
 * installed through tillServices().
 */
#include "flows/till/till_services.h"

#include "blocs/bloc.h"
#include "blocs/screen_context.h"
#include "output/receipts/extension_service.h"
#include "output/receipts/kitchen_order.h"
#include "output/receipts/open_cashdrawer.h"
#include "output/receipts/tax_invoice.h"

#include <stdexcept>

namespace {

std::shared_ptr<TillServices>& tillServicesSlot()
{
    // Made on first use, so code running during static initialisation finds it ready.
    static std::shared_ptr<TillServices> slot = std::make_shared<TillServices>();
    return slot;
}

} // namespace

void TillServices::showSaleModal(ScreenContext& context, SaleHandOver sale)
{
    Q_UNUSED(sale);
    context.showToast(QStringLiteral("Taking payments is not available on this till yet."),
        QStringLiteral("Payments Unavailable"), ScreenToastKind::warning);
}

void TillServices::showCustomerPaymentModal(ScreenContext& context)
{
    context.showToast(QStringLiteral("Account payments are not available on this till yet."),
        QStringLiteral("Payments Unavailable"), ScreenToastKind::warning);
}

void TillServices::showPayoutModal(ScreenContext& context)
{
    context.showToast(QStringLiteral("Petty cash payouts are not available on this till yet."),
        QStringLiteral("Payments Unavailable"), ScreenToastKind::warning);
}

QCoro::Task<void> TillServices::printReceipt(std::shared_ptr<ReceiptPrinter> printer, QByteArray bytes)
{
    // Inside a coroutine this throw is stored in the task and reaches the caller when it awaits.
    if (!printer)
        throw std::invalid_argument("No printer given.");
    co_await ExtensionService().printReceipt(*printer, std::move(bytes));
}

QByteArray TillServices::buildReceipt(
    const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer)
{
    // A reprint never opens the drawer.
    return ::buildReceipt(basket, lines, false, printer, SlipLookup::forSale(basket, lines));
}

QByteArray TillServices::buildKitchenOrder(
    const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer)
{
    // The leading :: picks the free function; without it the three-parameter member would hide it.
    return ::buildKitchenOrder(basket, lines, printer, SlipLookup::forSale(basket, lines));
}

TillServices& tillServices()
{
    // The reference can dangle once setTillServices() replaces the object, so fetch it afresh.
    return *tillServicesSlot();
}

void setTillServices(std::shared_ptr<TillServices> services)
{
    // Null puts a new default back, so the slot is never left empty.
    tillServicesSlot() = services ? std::move(services) : std::make_shared<TillServices>();
}
