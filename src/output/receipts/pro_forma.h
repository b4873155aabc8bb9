#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "output/receipts/slip_lookup.h"

#include <QByteArray>
#include <memory>
#include <vector>

// The pro forma slip of the basket being paid: the receipt under the title "PRO FORMA", with a
// shorter customer block and no payments; once, no card copies, no drawer pulse. Never throws.
QByteArray buildProForma(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, const SlipLookup& lookup);
