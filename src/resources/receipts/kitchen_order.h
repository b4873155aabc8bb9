#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "resources/receipts/slip_lookup.h"

#include <QByteArray>
#include <QDateTime>
#include <memory>
#include <vector>

// The kitchen order of a basket for one kitchen printer: the top-level lines of the categories the
// printer receives (all when its list is empty), each as a large row. Never throws: a missing site,
// cashier or product prints its fallback text, and a line whose category cannot be found is left out;
// each is logged.
QByteArray buildKitchenOrder(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, const SlipLookup& lookup, const QDateTime& printedAt = QDateTime::currentDateTime());
