/*
 * Maps one basket line to its field numbers and JSON keys, through a single static table shared by
 * all lines. The position of an entry and its number are separate things here: the number
 * identifies the field, the position sets the order of writing.
 */
#include "models/basket_line.h"

// Don't sort the entries by number: basketGuid would move from third place to after isSynced, and
// the written order would change. A new field takes 24. The discount percentage is read from
// "discount_percentage", whereas the basket header uses "discount_percent". promotionPercentage
// has no reader and is not written to JSON, so a line built from the backend's JSON has it empty.
const FieldTable<BasketLine>& BasketLine::fields()
{
    using F = FieldTable<BasketLine>;
    // basketGuid (20) is written third and isUploaded (21) after isSynced (19): stored lines have that order.
    static const F table(QStringLiteral("BasketLine"),
        {
            F::field<&BasketLine::id>(0, "id").in("id", JsonIn::integer),
            F::field<&BasketLine::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&BasketLine::basketGuid>(20, "basketGuid").in("basket_guid", JsonIn::text),
            F::field<&BasketLine::lineNumber>(2, "lineNumber").in("line_no", JsonIn::integer),
            F::field<&BasketLine::productGuid>(3, "productGuid").in("product_guid", JsonIn::text),
            F::field<&BasketLine::sku>(4, "sku").in("sku", JsonIn::text),
            F::field<&BasketLine::qty>(5, "qty").in("qty", JsonIn::decimalText),
            F::field<&BasketLine::serial>(6, "serial").in("serial", JsonIn::text),
            F::field<&BasketLine::cost>(7, "cost").in("cost", JsonIn::decimalText),
            F::field<&BasketLine::sell>(8, "sell").in("sell", JsonIn::decimalText),
            F::field<&BasketLine::discount>(9, "discount").in("discount", JsonIn::decimalText),
            F::field<&BasketLine::discountPercentage>(10, "discountPercentage")
                .in("discount_percentage", JsonIn::decimalText),
            F::field<&BasketLine::vat>(11, "vat").in("vat", JsonIn::decimalText),
            F::field<&BasketLine::movementGuid>(12, "movementGuid").in("movementguid", JsonIn::text),
            F::field<&BasketLine::note>(13, "note").in("note", JsonIn::text),
            F::field<&BasketLine::taxTypeId>(14, "taxTypeId").in("tax_type_id", JsonIn::text),
            F::field<&BasketLine::createdAt>(15, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&BasketLine::updatedAt>(16, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&BasketLine::deletedAt>(17, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&BasketLine::parent>(18, "parent").in("parent_guid", JsonIn::text),
            F::syncFlag<&BasketLine::isSynced>(19, "isSynced"),
            F::syncFlag<&BasketLine::isUploaded>(21, "isUploaded"),
            // The one camelCase key of the backend's line.
            F::field<&BasketLine::isWeighted>(22, "isWeighted").in("isWeighted", JsonIn::boolean),
            F::field<&BasketLine::promotionPercentage>(23, "promotionPercentage").notWritten(),
        });
    return table;
}
