#pragma once

// The till's uploads and printing around a stored sale, and the drawer pulse: flows without
// widgets, started by the basket panel.

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/receipt_printer.h"

#include <QLoggingCategory>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTill)

// Sends a stored sale and its lines: inserts what the backend does not have yet, updates the rest.
// A basket already synchronised, or without lines, is not sent. Failures stay for the upload pass.
QCoro::Task<void> postBasket(std::shared_ptr<Basket> basket);

// Which of the basket's categories a kitchen printer takes: empty means it is skipped. A printer
// without categories takes every line; a variant counts under its parent's category too.
struct KitchenRoute
{
    std::shared_ptr<ReceiptPrinter> printer;
    QStringList matching; // empty for a printer that takes everything
};
using ProductLookup = std::function<std::shared_ptr<Product>(const std::optional<QString>& guid)>;
std::vector<KitchenRoute> kitchenRoutes(const std::vector<std::shared_ptr<BasketLine>>& lines,
    const std::vector<std::shared_ptr<ReceiptPrinter>>& printers, const ProductLookup& productOf);

// Prints the basket's kitchen order on every kitchen printer it routes to; each failure is logged
// and the next printer follows.
QCoro::Task<void> printKitchenOrders(std::shared_ptr<Basket> basket);
// Pulses the drawer through every receipt printer in store order.
QCoro::Task<void> openCashDrawerOnAll();

std::vector<std::shared_ptr<ReceiptPrinter>> receiptPrinters();
