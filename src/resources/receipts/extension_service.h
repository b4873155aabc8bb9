#pragma once

#include "models/receipt_printer.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

// Sends a slip's bytes to one configured printer by the transport its type names. Completes once
// the printer has every byte; throws when it has not (unknown type, no address, no connection, a
// write not finished in time), so the caller can tell the cashier which printer failed.
class ExtensionService
{
public:
    QCoro::Task<void> printReceipt(const ReceiptPrinter& printer, QByteArray bytes) const;
};
