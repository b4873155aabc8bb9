/*
 * Describes how one component row of a composite product is stored and exchanged as JSON. The row
 * links two products by guid, and its quantity, prices and percentages all share the number
 * converter.
 */
#include "models/composite.h"

// The two links are easy to swap: parentGuid, the composite, is read from "main_product_id", while
// productGuid, the component, is read from "product_id". discount comes from the short key "disc".
// isSynced sits at index 12, ahead of the dates, and carries no notWritten, unlike isUploaded at
// 16; keep both differences in mind when copying rows from another table.
const FieldTable<Composite>& Composite::fields()
{
    using F = FieldTable<Composite>;
    // Unlike the product's prices, the backend sends these as JSON numbers, and an absent one stays empty.
    static const F table(QStringLiteral("Composite"),
        {
            F::field<&Composite::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Composite::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Composite::parentGuid>(2, "parentGuid").in("main_product_id", JsonIn::text),
            F::field<&Composite::qty>(3, "qty").in("qty", JsonIn::number),
            F::field<&Composite::cost>(4, "cost").in("cost", JsonIn::number),
            F::field<&Composite::sell>(5, "sell").in("sell", JsonIn::number),
            F::field<&Composite::markup>(6, "markup").in("markup", JsonIn::number),
            F::field<&Composite::vat>(7, "vat").in("vat", JsonIn::number),
            F::field<&Composite::discount>(8, "discount").in("disc", JsonIn::number),
            F::field<&Composite::discountPercentage>(9, "discountPercentage").in("discount_percentage", JsonIn::number),
            F::field<&Composite::productGuid>(10, "productGuid").in("product_id", JsonIn::text),
            F::field<&Composite::live>(11, "live").in("live", JsonIn::integerText),
            F::syncFlag<&Composite::isSynced>(12, "isSynced"),
            F::field<&Composite::createdAt>(13, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Composite::updatedAt>(14, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Composite::deletedAt>(15, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Composite::isUploaded>(16, "isUploaded").notWritten(),
        });
    return table;
}
