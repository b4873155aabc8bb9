#pragma once

// What the till hands to the payment and printing sides. Until those land, the defaults tell the
// cashier that the feature is not available yet, so the till still runs from end to end; the
// payment and printing services replace them with setTillServices().

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ScreenContext;

// A sale on its way to the payment screen, with the figures the panel stored in it.
struct SaleHandOver
{
    std::shared_ptr<Basket> basket;
    std::vector<std::shared_ptr<BasketLine>> lines;
    double subtotal = 0;
    double discountTotal = 0;
    double tip = 0;
    double vat = 0;
    double total = 0;
    // The kitchen order went out when the sale was stored.
    bool isStoredSale = false;
    // Run when the payment completes: the panel readies itself for the next sale.
    std::function<void()> onComplete;
};

class TillServices
{
public:
    virtual ~TillServices() = default;

    virtual void showSaleModal(ScreenContext& context, SaleHandOver sale);
    virtual void showCustomerPaymentModal(ScreenContext& context);
    virtual void showPayoutModal(ScreenContext& context);
    // Sends raw ESC/POS bytes to one printer; throws what the transport raised.
    virtual QCoro::Task<void> printReceipt(std::shared_ptr<ReceiptPrinter> printer, QByteArray bytes);
    // The receipt of a completed basket for one printer; a reprint never opens the drawer.
    virtual QByteArray buildReceipt(
        const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer);
    // The kitchen order of a basket for one kitchen printer.
    virtual QByteArray buildKitchenOrder(
        const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer);
};

TillServices& tillServices();
// Null puts the defaults back.
void setTillServices(std::shared_ptr<TillServices> services);

// The drawer kick: initialise, then pulse connector pin 2 for 50 on and 50 off.
QByteArray openCashDrawer();
