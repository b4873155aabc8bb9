#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters; `guid` is assigned afterwards.
struct ReceiptPrinterFields
{
    std::optional<QString> sguid {};
    // Shown as "Unknown Printer" when empty; for a USB printer, the system printer name.
    std::optional<QString> description {};
    // Model identifier chosen for Bluetooth printers.
    std::optional<QString> make {};
    std::optional<QString> model {};
    // For a USB printer: vendor id and product id joined by ":".
    std::optional<QString> serialNumber {};
    // "ip" (also "ethernet"), "usb", "sunmi" or "bluetooth".
    std::optional<QString> type {};
    // Network address of an "ip" printer.
    std::optional<QString> address {};
    // "online"; anything else, and empty, is offline.
    std::optional<QString> status {};
    // Paper width in characters: 42 or 48.
    std::optional<qint64> charactersPerLine {};
    // Capability profile for a network printer; empty means "default".
    std::optional<QString> compatibilityMode {};
    std::optional<bool> isKitchenPrinter {};
    // Category guids this kitchen printer prints; empty or an empty list means every category.
    std::optional<QStringList> kitchenPrinterCategories {};
    // The printer's character table by name ("PC858", "PC437", "PC850"); empty means PC858.
    std::optional<QString> codePage {};
};

// A printer configured on this till. Kept only in this installation: no sync flags, no dates, and its
// JSON uses the fields' own names both ways.
class ReceiptPrinter : public StoreObject, public ReceiptPrinterFields, public RecordJson<ReceiptPrinter>
{
public:
    explicit ReceiptPrinter(ReceiptPrinterFields fields = {})
        : ReceiptPrinterFields(std::move(fields))
    { }

    // A USB printer has none.
    std::optional<QString> guid;

    static const FieldTable<ReceiptPrinter>& fields();
};

TUVANE_RECORD_ADAPTER(ReceiptPrinter, 40)
