/*
 * Chooses the transport from the printer's type and either awaits the network write or throws a
 * PrinterError naming the reason.
 */
#include "resources/receipts/extension_service.h"

#include "platform/network_printer.h"
#include "resources/receipts/receipts_log.h"

// The bytes are taken by value so that the coroutine owns them across its suspension.
QCoro::Task<void> ExtensionService::printReceipt(const ReceiptPrinter& printer, QByteArray bytes) const
{
    // Exact keys: "IP" or "Usb" are no printer types.
    const QString type = printer.type.value_or(QStringLiteral("null"));
    if (type == QLatin1String("ip") || type == QLatin1String("ethernet")) {
        if (!printer.address || printer.address->trimmed().isEmpty())
            throw PrinterError("Printer must have a valid IP address.");
        // Copied before the first suspension: the record may be gone when the write completes.
        const QString address = *printer.address;
        // Read before the move below, which gives the bytes away; the log line after the write
        // still needs the count.
        const qsizetype size = bytes.size();
        co_await NetworkPrinter().print(address, std::move(bytes));
        qCDebug(lcReceipts).noquote() << "Sent" << size << "bytes to printer at" << address;
        co_return;
    }
    if (type == QLatin1String("bluetooth"))
        throw PrinterError("Bluetooth printing is not supported on this platform.");
    if (type == QLatin1String("usb") || type == QLatin1String("sunmi"))
        throw PrinterError(
            QStringLiteral("Printing to %1 printers is not available on this till yet.").arg(type).toStdString());
    // An unset type ends here too, as the text "null" matches none of the branches above.
    throw PrinterError(QStringLiteral("Unsupported printer type: %1").arg(type).toStdString());
}
