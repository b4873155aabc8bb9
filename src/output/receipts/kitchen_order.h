#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "output/receipts/slip_lookup.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The kitchen order of a basket for one kitchen printer: the top-level lines of the categories the
// printer receives (all when its list is empty), each as a large row. Never throws: a missing site,
// cashier or product prints its fallback text, and a line whose category cannot be found is left out;
// each is logged.
QByteArray buildKitchenOrder(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, const SlipLookup& lookup, const QDateTime& printedAt = QDateTime::currentDateTime());

// The one rule that sends a basket to the kitchen, for a stored sale, a paid sale and a reprint alike.
// A line's categories are its product's category and, for a variant, its parent product's category;
// a line whose product is not stored has none. A kitchen printer without categories takes every
// basket; one with categories takes the basket when one of them is among the lines' (the ticket then
// holds the lines the builder keeps for it). Receipt printers are never routed.
struct KitchenRoute
{
    std::shared_ptr<ReceiptPrinter> printer;
    QStringList matching; // empty for a printer that takes everything
};
using ProductLookup = std::function<std::shared_ptr<Product>(const std::optional<QString>& guid)>;
QStringList kitchenCategoriesOf(const Product& product, const ProductLookup& productOf);
std::vector<KitchenRoute> kitchenRoutes(const std::vector<std::shared_ptr<BasketLine>>& lines,
    const std::vector<std::shared_ptr<ReceiptPrinter>>& printers, const ProductLookup& productOf);
