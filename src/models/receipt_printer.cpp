/*
 * Describes how a configured printer is stored and turned into JSON, and decides when two printer
 * records mean the same device.
 */
#include "models/receipt_printer.h"

const FieldTable<ReceiptPrinter>& ReceiptPrinter::fields()
{
    using F = FieldTable<ReceiptPrinter>;
    static const F table(QStringLiteral("ReceiptPrinter"),
        {
            F::field<&ReceiptPrinter::guid>(0, "guid").in("guid", JsonIn::text),
            F::field<&ReceiptPrinter::sguid>(1, "sguid").in("sguid", JsonIn::text),
            F::field<&ReceiptPrinter::description>(2, "description").in("description", JsonIn::text),
            F::field<&ReceiptPrinter::make>(3, "make").in("make", JsonIn::text),
            F::field<&ReceiptPrinter::model>(4, "model").in("model", JsonIn::text),
            F::field<&ReceiptPrinter::serialNumber>(5, "serialNumber").in("serialNumber", JsonIn::text),
            F::field<&ReceiptPrinter::type>(6, "type").in("type", JsonIn::text),
            F::field<&ReceiptPrinter::address>(7, "address").in("address", JsonIn::text),
            F::field<&ReceiptPrinter::status>(8, "status").in("status", JsonIn::text),
            F::field<&ReceiptPrinter::charactersPerLine>(9, "charactersPerLine")
                .in("charactersPerLine", JsonIn::integer),
            F::field<&ReceiptPrinter::compatibilityMode>(10, "compatibilityMode").in("compatibilityMode", JsonIn::text),
            F::field<&ReceiptPrinter::isKitchenPrinter>(11, "isKitchenPrinter").in("isKitchenPrinter", JsonIn::boolean),
            F::field<&ReceiptPrinter::kitchenPrinterCategories>(12, "kitchenPrinterCategories")
                .in("kitchenPrinterCategories", JsonIn::textList),
        });
    return table;
}

bool isNetworkPrinterType(const std::optional<QString>& type)
{
    // An empty type equals neither text, so it gives false.
    return type == QLatin1String("ip") || type == QLatin1String("ethernet");
}

bool samePrinter(const ReceiptPrinter& a, const ReceiptPrinter& b)
{
    // "ip" and "ethernet" count as one kind here, so a record of each matches when the trimmed
    // addresses agree. Two records without an address do not match.
    if (isNetworkPrinterType(a.type) && isNetworkPrinterType(b.type))
        return a.address && b.address && !a.address->isEmpty() && a.address->trimmed() == b.address->trimmed();
    // An "ip" printer against a "usb" one ends here, and so do two records without a type, which
    // makes reading *a.type below valid.
    if (a.type != b.type || !a.type)
        return false;
    // The description holds the system printer name, so a changed address does not matter.
    if (*a.type == QLatin1String("usb"))
        return a.description && a.description == b.description;
    // A missing serial number counts as an empty one, so two records without it match.
    if (*a.type == QLatin1String("sunmi"))
        return a.serialNumber.value_or(QString()) == b.serialNumber.value_or(QString());
    // Other types, such as "bluetooth", need both description and address to agree. Addresses are
    // compared untrimmed here, and a missing description never matches.
    return a.description && a.description == b.description && a.address == b.address;
}
