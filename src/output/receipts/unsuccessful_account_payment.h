#pragma once

#include "models/basket.h"
#include "models/receipt_printer.h"
#include "models/tender.h"
#include "output/receipts/slip_lookup.h"

#include <QByteArray>
#include <QString>

// A declined card payment of a customer's account payment: the failed-payment slips without line
// rows. Never throws; never opens the drawer.
QByteArray buildUnsuccessfulAccountPaymentReceipt(const QString& amountCentsText, const Basket& basket,
    const ReceiptPrinter& printer, const SlipLookup& lookup, const Tender& tender);
