#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"

#include <QByteArray>
#include <memory>
#include <vector>

// The receipt of a settled basket for one printer (copies, card slips, receipt lines).
// `openDrawer` ends the bytes with the drawer pulse when the basket took cash or gave change.
QByteArray buildSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer);
