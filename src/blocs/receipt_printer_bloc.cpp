/*
 * Manages the printers in one box and calls notify() once a change has gone through. A new printer
 * passes a duplicate check, gets its defaults, is added and then waits for the box to flush; the
 * update methods set a field on the record and save it at once. Create and delete are coroutines
 * that can outlive the bloc, so they check an OwnerGuard after the wait before touching it again.
 */
#include "blocs/receipt_printer_bloc.h"

#include "blocs/catalogue_write.h"
#include "blocs/owner_guard.h"
#include "models/receipt_printer.h"
#include "models/v_category.h"
#include "platform/analytics.h"
#include "store/box.h"

ReceiptPrinterBloc::ReceiptPrinterBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void ReceiptPrinterBloc::_init()
{
    m_receiptPrinterBox = bindBox(QStringLiteral("receiptPrinterBox"));
    notify();
}

std::vector<std::shared_ptr<ReceiptPrinter>> ReceiptPrinterBloc::printers() const
{
    // An unbound box gives an empty list, so configuredAs can loop without a check of its own.
    return m_receiptPrinterBox ? m_receiptPrinterBox->valuesAs<ReceiptPrinter>()
                               : std::vector<std::shared_ptr<ReceiptPrinter>>();
}

std::shared_ptr<ReceiptPrinter> ReceiptPrinterBloc::configuredAs(const ReceiptPrinter& printer) const
{
    for (const auto& configured : printers()) {
        // Comparing addresses first lets a record that is itself in the box match without asking
        // samePrinter.
        if (configured.get() == &printer || samePrinter(*configured, printer))
            return configured;
    }
    return nullptr;
}

QCoro::Task<void> ReceiptPrinterBloc::createReceiptPrinter(std::shared_ptr<ReceiptPrinter> printer)
{
    try {
        if (!printer)
            throw std::invalid_argument("No printer given.");
        if (!m_receiptPrinterBox)
            throw std::logic_error("The printer box is not open.");
        // Checked before the defaults are written, so a device that is configured already changes
        // neither the stored record nor the object passed in.
        if (configuredAs(*printer)) {
            qCDebug(lcBlocs).noquote() << "Printer is configured already:" << printer->description.value_or(QString());
            co_return;
        }
        // A "usb" printer ends without a guid even if it came with one; another type gets a fresh
        // one.
        printer->guid = printer->type == QLatin1String("usb") ? std::nullopt : std::optional<QString>(newGuid());
        printer->charactersPerLine = 42;
        printer->isKitchenPrinter = false;
        m_receiptPrinterBox->add(printer);
        // The bloc may be destroyed during the wait. The printer is in the box by then, so leaving
        // early skips only notify().
        const OwnerGuard alive(this);
        co_await m_receiptPrinterBox->flushed();
        if (!alive)
            co_return;
        notify();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error creating receiptPrinter: "), error);
    }
    co_return;
}

QCoro::Task<void> ReceiptPrinterBloc::deleteReceiptPrinter(std::shared_ptr<ReceiptPrinter> printer)
{
    try {
        if (!printer)
            throw std::invalid_argument("No printer given.");
        printer->delete_();
        // The record deletes itself; the box is needed only to wait for the flush, so a missing
        // box does not stop the delete.
        if (m_receiptPrinterBox) {
            const OwnerGuard alive(this);
            co_await m_receiptPrinterBox->flushed();
            if (!alive)
                co_return;
        }
        notify();
        AnalyticsService::logEvent(QStringLiteral("receipt_printer_deleted"));
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error deleting receiptPrinter: "), error);
    }
    co_return;
}

void ReceiptPrinterBloc::updateMake(const QString& make, const std::shared_ptr<ReceiptPrinter>& printer)
{
    // A null printer is ignored without a log line, while create and delete report it as an error.
    if (!printer)
        return;
    printer->make = make;
    try {
        printer->save();
        notify();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error updating printer make: "), error);
    }
}

// The width is stored as given, so the caller must pass a usable one; it replaces the 42 set at
// creation.
void ReceiptPrinterBloc::updateCharPerLine(int charactersPerLine, const std::shared_ptr<ReceiptPrinter>& printer)
{
    if (!printer)
        return;
    printer->charactersPerLine = charactersPerLine;
    try {
        printer->save();
        notify();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error updating printer charactersPerLine: "), error);
    }
}

void ReceiptPrinterBloc::updateKitchenPrinterCategories(
    const std::vector<std::shared_ptr<VCategory>>& categories, const std::shared_ptr<ReceiptPrinter>& printer)
{
    if (!printer)
        return;
    try {
        QStringList guids;
        // A null category or one without a guid still takes a place, as an empty text: "a", none,
        // "c" becomes "a", "", "c". An empty vector clears the selection.
        for (const auto& category : categories)
            guids << (category ? category->guid.value_or(QString()) : QString());
        printer->kitchenPrinterCategories = guids;
        printer->save();
        notify();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error updating printer kitchenPrinterCategories: "), error);
    }
}
