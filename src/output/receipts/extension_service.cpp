/*
 * Sends slip bytes over the transport that a printer's type selects, and collects the printers
 * that could be configured. The two halves meet in the record: discovery fills in the type and
 * description that printing later uses to choose the branch and find the spooler queue. Sunmi and
 * spooler lookups turn their own failures into an empty list, while printing lets errors reach the
 * caller.
 */
#include "output/receipts/extension_service.h"

#include "output/receipts/printer_discovery.h"
#include "output/receipts/receipts_log.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/test_print.h"
#include "platform/device_info.h"
#include "platform/network_printer.h"
#include "platform/raw_spooler.h"
#include "platform/sunmi_printer.h"

namespace {

// Gives one printer or none. The record is added as the last step, so an exception while binding
// or reading the serial number leaves the list empty.
QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> sunmiPrinters()
{
    std::vector<std::shared_ptr<ReceiptPrinter>> found;
    if (platformBrand() != QLatin1String("SUNMI"))
        co_return found;
    try {
        SunmiPrinterService& sunmi = SunmiPrinterService::instance();
        // The service has to be bound before it is asked for its serial number.
        co_await sunmi.bind();
        const QString serial = co_await sunmi.serialNumber();
        auto printer = std::make_shared<ReceiptPrinter>();
        printer->description = QStringLiteral("Sunmi Printer");
        printer->type = QStringLiteral("sunmi");
        printer->address = QString();
        printer->serialNumber = serial;
        printer->status = QStringLiteral("online");
        found.push_back(std::move(printer));
    } catch (const std::exception& error) {
        qCDebug(lcReceipts).noquote() << "No Sunmi printer:" << error.what();
    }
    co_return found;
}

QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> spoolerPrinters()
{
    std::vector<std::shared_ptr<ReceiptPrinter>> found;
    QStringList names;
    try {
        names = co_await RawSpooler::instance().printers();
    } catch (const std::exception& error) {
        // A till without a running spooler still finds its network printers.
        qCWarning(lcReceipts).noquote() << "Spooler printers not listed:" << error.what();
        co_return found;
    }
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        auto printer = std::make_shared<ReceiptPrinter>();
        // The queue name is stored as the description because printReceipt looks the queue up by
        // that field; a changed description would no longer be found.
        printer->description = name;
        printer->type = QStringLiteral("usb");
        printer->address = QString();
        // A queue reports no serial number here, so one is made from its name: "Till1" becomes
        // "Till1:N/A".
        printer->serialNumber = name + QStringLiteral(":N/A");
        printer->status = QStringLiteral("online");
        found.push_back(std::move(printer));
    }
    co_return found;
}

} // namespace

QCoro::Task<void> ExtensionService::printReceipt(const ReceiptPrinter& printer, QByteArray bytes) const
{
    // Everything the transports need is copied before the first suspension: the record may be
    // gone when the write completes.
    const std::optional<QString> type = printer.type;
    // Taken now because the bytes are moved into the transport before the size is logged.
    const qsizetype size = bytes.size();
    if (type == QLatin1String("sunmi")) {
        SunmiPrinterService& sunmi = SunmiPrinterService::instance();
        co_await sunmi.initPrinter();
        // The raw data is sent between entering and leaving the transaction, after the printer has
        // been initialised.
        co_await sunmi.enterTransactionPrint(true);
        co_await sunmi.printRawData(std::move(bytes));
        co_await sunmi.exitTransactionPrint(true);
        co_return;
    }
    if (isNetworkPrinterType(type)) {
        if (!printer.address || printer.address->trimmed().isEmpty())
            throw PrinterError("Printer must have a valid IP address.");
        const QString address = *printer.address;
        // The temporary NetworkPrinter lives until this whole statement ends, which includes the
        // wait, so it outlasts the print.
        co_await NetworkPrinter().print(address, std::move(bytes));
        qCDebug(lcReceipts).noquote() << "Sent" << size << "bytes to printer at" << address;
        co_return;
    }
    if (type == QLatin1String("usb")) {
        const QString name = printer.description.value_or(QString());
        RawSpooler& spooler = RawSpooler::instance();
        // The names are asked for again at each print, since a queue may have been removed after
        // it was configured. The match is exact, and an empty name is refused too.
        const QStringList names = co_await spooler.printers();
        if (name.isEmpty() || !names.contains(name)) {
            qCDebug(lcReceipts) << "Could not find printer";
            throw SpoolerRefusal(QStringLiteral("Could not find printer %1").arg(name));
        }
        // An empty string from spoolerQueueRefusal means the queue accepts the job. The bytes are
        // moved only after this check, so a refused job sends nothing.
        if (const QString refusal = spoolerQueueRefusal(name, co_await spooler.queue(name)); !refusal.isEmpty())
            throw SpoolerRefusal(refusal);
        co_await spooler.printRaw(name, QString::fromLatin1(kSpoolerJobName), std::move(bytes));
        qCDebug(lcReceipts) << "Sending data to printer to print";
        co_return;
    }
    if (type == QLatin1String("bluetooth")) {
        co_await bluetooth_printer::print(std::move(bytes));
        co_return;
    }
    throw PrinterError(
        QStringLiteral("Unsupported printer type: %1").arg(type.value_or(QStringLiteral("null"))).toStdString());
}

QCoro::Task<void> ExtensionService::printTest(const ReceiptPrinter& printer) const
{
    // The test slip is laid out for this printer's own width.
    co_await printReceipt(printer, buildPrintTest(slipWidth(printer)));
}

QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> ExtensionService::getPrinters() const
{
    std::vector<std::shared_ptr<ReceiptPrinter>> printers = co_await sunmiPrinters();
    // Nothing catches a failed scan here, so it ends the whole call and the Sunmi result is lost
    // with it. The list is built in sequence: Sunmi, network, then spooler.
    const auto network = co_await PrinterDiscovery().scan();
    printers.insert(printers.end(), network.begin(), network.end());
    const auto spooled = co_await spoolerPrinters();
    printers.insert(printers.end(), spooled.begin(), spooled.end());
    // Bluetooth printers are never found on this platform.
    co_return printers;
}
