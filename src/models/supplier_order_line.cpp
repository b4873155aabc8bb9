/*
 * Defines how one product line of a supplier document is numbered, named and read from backend
 * JSON. The line points to its document through orderGuid and to its product through productGuid,
 * both plain text, so neither link is checked here.
 */
#include "models/supplier_order_line.h"

// Quantity, prices and VAT are read one by one and never recalculated. With a sell of 12.50 and a
// qty of 4 the line's cost should arrive as 50.00; code that later changes qty must update cost
// itself.
const FieldTable<SupplierOrderLine>& SupplierOrderLine::fields()
{
    using F = FieldTable<SupplierOrderLine>;
    using L = SupplierOrderLine;
    // Watch the keys that break the pattern: "line_no" fills lineNumber, and "movementguid" is
    // written without an underscore. Fields 0 to 19 have a key, while the sync flags, 20 and 21,
    // have none.
    static const F table(QStringLiteral("SupplierOrderLine"),
        {
            F::field<&L::id>(0, "id").in("id", JsonIn::integer),
            F::field<&L::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&L::orderGuid>(2, "orderGuid").in("order_guid", JsonIn::text),
            F::field<&L::parentGuid>(3, "parentGuid").in("parent_guid", JsonIn::text),
            F::field<&L::lineNumber>(4, "lineNumber").in("line_no", JsonIn::integer),
            F::field<&L::status>(5, "status").in("status", JsonIn::integer),
            F::field<&L::productGuid>(6, "productGuid").in("product_guid", JsonIn::text),
            F::field<&L::qty>(7, "qty").in("qty", JsonIn::decimalText),
            F::field<&L::serial>(8, "serial").in("serial", JsonIn::text),
            F::field<&L::cost>(9, "cost").in("cost", JsonIn::decimalText),
            F::field<&L::sell>(10, "sell").in("sell", JsonIn::decimalText),
            F::field<&L::discount>(11, "discount").in("discount", JsonIn::decimalText),
            F::field<&L::discountPercentage>(12, "discountPercentage").in("discount_percentage", JsonIn::decimalText),
            F::field<&L::vat>(13, "vat").in("vat", JsonIn::decimalText),
            // Unlike the document's "taxtype", text here.
            F::field<&L::taxTypeGuid>(14, "taxTypeGuid").in("tax_type_id", JsonIn::text),
            F::field<&L::movementGuid>(15, "movementGuid").in("movementguid", JsonIn::text),
            F::field<&L::note>(16, "note").in("note", JsonIn::text),
            F::field<&L::createdAt>(17, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&L::updatedAt>(18, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&L::deletedAt>(19, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&L::isUploaded>(20, "isUploaded").notWritten(),
            F::syncFlag<&L::isSynced>(21, "isSynced").notWritten(),
        });
    return table;
}
