#pragma once

// The till's uploads and printing around a stored sale, and the drawer pulse: flows without
// widgets, started by the basket panel.

#include "flows/till/sale_printing.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/receipt_printer.h"
#include "output/receipts/kitchen_order.h"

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

// The basket's kitchen order on every kitchen printer it routes to, all sent at once; the outcome
// names the printers that failed.
QCoro::Task<PrintOutcome> printKitchenOrders(std::shared_ptr<Basket> basket);

std::vector<std::shared_ptr<ReceiptPrinter>> receiptPrinters();
