#pragma once

#include "models/receipt_printer.h"

#include <QByteArray>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

// Sends a slip's bytes to one configured printer by the transport its type names ("ip" or
// "ethernet", "usb" for the spooler, "sunmi", "bluetooth"; compared exactly). Completes once the
// printer has every byte; throws PrinterError when it has not (unknown type, no address, no
// connection, a write not finished in time, a spooler printer not found or refusing the job), so
// the caller can tell the cashier which printer failed.
class ExtensionService
{
public:
    QCoro::Task<void> printReceipt(const ReceiptPrinter& printer, QByteArray bytes) const;
    // The test slip, by the same dispatch.
    QCoro::Task<void> printTest(const ReceiptPrinter& printer) const;
    // The printers that could be configured: the Sunmi printer on a Sunmi device, the network
    // printers that answer on the printer port, the spooler's printers. Throws when the network
    // scan cannot run.
    QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> getPrinters() const;
};

// The job name the spooler shows.
inline constexpr const char* kSpoolerJobName = "ESC/POS Print Job";
