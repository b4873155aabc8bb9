#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

// The receipt of a settled basket for one printer: by default the full receipt (copies, card
// slips, receipt lines); tests may install another. `openDrawer` ends the bytes with the drawer
// pulse when the basket took cash or gave change.
using SaleReceiptBuilder = std::function<QByteArray(const Basket& basket,
    const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer, bool openDrawer)>;

const SaleReceiptBuilder& saleReceiptBuilder();
// Null puts the full receipt back.
void setSaleReceiptBuilder(SaleReceiptBuilder builder);

QByteArray buildSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer);
// A short slip (document number, lines, totals, tenders).

QByteArray buildShortSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer);
