/*
 * Keeps the process-wide TillServices object and the default answers used until setTillServices
 * replaces it: payment screens show a warning toast, printing throws and a kitchen order is empty.
 */
#include "resources/till/till_services.h"

#include "blocs/bloc.h"
#include "blocs/screen_context.h"

#include <stdexcept>

namespace {

// Created with the defaults on first use, so tillServices() works before any setup.
std::shared_ptr<TillServices>& tillServicesSlot()
{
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
    Q_UNUSED(printer);
    Q_UNUSED(bytes);
    throw std::runtime_error("Printing is not available on this till yet.");
    // Makes this function a coroutine, so the exception above surfaces when the caller awaits the
    // task, not at the call.
    co_return;
}

QByteArray TillServices::buildKitchenOrder(
    const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer)
{
    Q_UNUSED(basket);
    Q_UNUSED(lines);
    Q_UNUSED(printer);
    return {};
}

TillServices& tillServices()
{
    return *tillServicesSlot();
}

void setTillServices(std::shared_ptr<TillServices> services)
{
    // A null argument restores the defaults, which keeps the slot filled for tillServices(). The
    // previous object may be destroyed here, so a reference taken earlier must not be used
    // afterwards.
    tillServicesSlot() = services ? std::move(services) : std::make_shared<TillServices>();
}

QByteArray openCashDrawer()
{
    // The length is explicit because the fifth byte is zero and would end a C string. fromRawData
    // does not copy, which works since a literal lasts for the whole run.
    return QByteArray::fromRawData("\x1b\x40\x1b\x70\x00\x32\x32", 7);
}
