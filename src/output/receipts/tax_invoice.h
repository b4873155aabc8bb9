#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "output/receipts/slip_lookup.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

// The most receipts one sale prints, whatever the setting says.
inline constexpr int kMaxReceiptCopies = 10;

// The sale receipt for one printer: the receipt as many times as the "number_of_receipts" setting
// asks, then a merchant and a customer copy of every card-terminal payment, and, when the drawer is
// asked for and cash changed hands, the drawer pulse. Never throws: missing records print their
// fallbacks and are logged.
QByteArray buildReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, bool openDrawer,
    const ReceiptPrinter& printer, const SlipLookup& lookup);

// How many receipts a setting value asks for: 1 when unset, empty, not a number or below 1;
// halves round away from zero; at most kMaxReceiptCopies.
int receiptCopies(const std::optional<QString>& setting);
// The receipt's title by basket status.
QString receiptTitle(const std::optional<qint64>& status);
// The drawer opens when asked and the sale took cash or gave change.
bool receiptOpensDrawer(const Basket& basket, const SlipLookup& lookup, bool openDrawer);
