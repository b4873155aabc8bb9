#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

// The receipt of a settled basket for one printer. The full receipt (copies, card slips, receipt
// lines) is the receipt printing's; until it is installed here, a short slip with the document
// number, the lines, the totals and the tenders stands in. `openDrawer` ends the bytes with the
// drawer pulse when the basket took cash or gave change.
using SaleReceiptBuilder = std::function<QByteArray(const Basket& basket,
    const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer, bool openDrawer)>;

const SaleReceiptBuilder& saleReceiptBuilder();
// Null puts the short slip back.
void setSaleReceiptBuilder(SaleReceiptBuilder builder);

QByteArray buildShortSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer);
