#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters; `guid` is assigned afterwards.
struct ReceiptPrinterFields
{
    Maybe<QString> sguid {};
    // Shown as "Unknown Printer" when empty; for a USB printer, the system printer name.
    Maybe<QString> description {};
    // Model identifier chosen for Bluetooth printers.
    Maybe<QString> make {};
    Maybe<QString> model {};
    // For a USB printer: vendor id and product id joined by ":".
    Maybe<QString> serialNumber {};
    // "ip" (also "ethernet"), "usb", "sunmi" or "bluetooth".
    Maybe<QString> type {};
    // Network address of an "ip" printer.
    Maybe<QString> address {};
    // "online"; anything else, and empty, is offline.
    Maybe<QString> status {};
    // Paper width in characters: 42 or 48.
    Maybe<qint64> charactersPerLine {};
    // Capability profile for a network printer; empty means "default".
    Maybe<QString> compatibilityMode {};
    std::optional<bool> isKitchenPrinter {};
    // Category guids this kitchen printer prints; empty or an empty list means every category.
    Maybe<QStringList> kitchenPrinterCategories {};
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
    Maybe<QString> guid;

    static const FieldTable<ReceiptPrinter>& fields();
};

TUVANE_RECORD_ADAPTER(ReceiptPrinter, 40)

// Whether a printer type names a network printer ("ip" or "ethernet", compared exactly).
bool isNetworkPrinterType(const std::optional<QString>& type);

// Whether two printer records name the same device: network printers by address, spooler printers
// by name, Sunmi printers by serial number, never by description alone.
bool samePrinter(const ReceiptPrinter& a, const ReceiptPrinter& b);
