#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/receipt_printer.h"
#include "models/tender.h"
#include "output/receipts/slip_lookup.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// A declined card payment of a sale: the basket slip, then a merchant and a customer copy of the
// failed transaction, each titled "TRANSACTION UNSUCCESSFUL". amountCentsText is what the terminal
// was asked for, in cents ("250" for 2.50). Never throws; never opens the drawer.
QByteArray buildUnsuccessfulReceipt(const QString& amountCentsText, const Basket& basket,
    const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer, const SlipLookup& lookup,
    const Tender& tender);

// The basket slip's title of a failed payment by basket status.
QString unsuccessfulTitle(const std::optional<qint64>& status);
// The amount in cents as money text: "250" gives 2.50, text that is no number 0.00.
QString centsAsMoney(const QString& amountCentsText);
