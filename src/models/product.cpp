/*
 * Ties the fields of a catalogue item to fixed store numbers and, where the backend supplies the
 * value, to a JSON key and a reader for it. The adapter writes the rows in table order, each value
 * behind its number, and on reading finds the row by that number again. JSON output goes through
 * the same table, so a new member needs a row here to be stored or sent.
 */
#include "models/product.h"

// A stored value whose number has no row is skipped, so an old record that still holds number 25
// loads without it. Were 25 given to a new field, the old value would land in that field or, if
// its kind did not fit, make the whole record fail to read. Some keys differ from the member
// names: brandGuid comes from "brand_id" and tax from "tax_id". imagePath has no JSON source, so
// reading JSON does not fill it.
const FieldTable<Product>& Product::fields()
{
    using F = FieldTable<Product>;
    // Numbers 25, 27 and 29 belonged to removed fields and are never given again.
    static const F table(QStringLiteral("Product"),
        {
            F::field<&Product::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Product::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Product::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&Product::name>(3, "name").in("name", JsonIn::text),
            F::field<&Product::description>(4, "description").in("description", JsonIn::text),
            F::field<&Product::live>(5, "live").in("live", JsonIn::integerText),
            F::field<&Product::sku>(6, "sku").in("sku", JsonIn::text),
            F::field<&Product::categoryGuid>(7, "categoryGuid").in("category_id", JsonIn::text),
            F::field<&Product::brandGuid>(8, "brandGuid").in("brand_id", JsonIn::text),
            F::field<&Product::cost>(9, "cost").in("cost", JsonIn::decimalText),
            F::field<&Product::sell>(10, "sell").in("sell", JsonIn::decimalText),
            F::field<&Product::markup>(11, "markup").in("markup", JsonIn::decimalText),
            F::field<&Product::vat>(12, "vat").in("vat", JsonIn::decimalText),
            F::field<&Product::tax>(13, "tax").in("tax_id", JsonIn::text),
            F::field<&Product::weight>(14, "weight").in("weight", JsonIn::number),
            F::field<&Product::parent>(15, "parent").in("parent", JsonIn::text),
            F::field<&Product::type>(16, "type").in("type", JsonIn::integer),
            F::field<&Product::favourite>(17, "favourite").in("favourite", JsonIn::integer),
            F::field<&Product::printLabel>(18, "printLabel").in("print_label", JsonIn::integerText),
            F::field<&Product::unit>(19, "unit").in("unit", JsonIn::text),
            F::field<&Product::isPhysical>(20, "isPhysical").in("is_physical", JsonIn::integer),
            F::field<&Product::qty>(21, "qty").in("qty", JsonIn::number),
            F::field<&Product::lowStockWarningAmount>(22, "lowStockWarningAmount")
                .in("low_stock_warning_amount", JsonIn::integer),
            F::field<&Product::ecommerceManageStock>(23, "ecommerceManageStock")
                .in("ecommerce_manage_stock", JsonIn::integer),
            F::field<&Product::ecommerce>(24, "ecommerce").in("ecommerce", JsonIn::integer),
            F::field<&Product::imagePath>(26, "imagePath"),
            F::syncFlag<&Product::isSynced>(28, "isSynced"),
            F::field<&Product::createdAt>(30, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Product::updatedAt>(31, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Product::deletedAt>(32, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Product::isUploaded>(33, "isUploaded").notWritten(),
        });
    return table;
}
