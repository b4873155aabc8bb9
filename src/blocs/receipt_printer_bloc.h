#pragma once

#include "blocs/bloc.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class ReceiptPrinter;
class VCategory;

// The printers configured on this till ("receiptPrinterBox"). They stay on this machine: nothing
// here is sent to the backend. Every operation catches its errors, logs one line and returns.
class ReceiptPrinterBloc : public Bloc
{
    Q_OBJECT

public:
    explicit ReceiptPrinterBloc(QObject* parent = nullptr);

    Box* receiptPrinterBox() const { return m_receiptPrinterBox; }
    // All configured printers, in the order they were added.
    std::vector<std::shared_ptr<ReceiptPrinter>> printers() const;
    // The configured record of the same device, if any.
    std::shared_ptr<ReceiptPrinter> configuredAs(const ReceiptPrinter& printer) const;

    // Adds a discovered printer: a new guid (none for a spooler printer), 42 characters, not a
    // kitchen printer. A device that is configured already is not added twice.
    QCoro::Task<void> createReceiptPrinter(std::shared_ptr<ReceiptPrinter> printer);
    QCoro::Task<void> deleteReceiptPrinter(std::shared_ptr<ReceiptPrinter> printer);
    void updateMake(const QString& make, const std::shared_ptr<ReceiptPrinter>& printer);
    void updateCharPerLine(int charactersPerLine, const std::shared_ptr<ReceiptPrinter>& printer);
    // The guids of the chosen categories, in the order given.
    void updateKitchenPrinterCategories(
        const std::vector<std::shared_ptr<VCategory>>& categories, const std::shared_ptr<ReceiptPrinter>& printer);

private:
    void _init();

    Box* m_receiptPrinterBox = nullptr;
};
