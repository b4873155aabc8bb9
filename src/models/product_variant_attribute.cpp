/*
 * Describes in one table how the link between a variant, its parent product and one attribute
 * option is stored and read from JSON.
 */
#include "models/product_variant_attribute.h"

// A stored record holds number 0 first, then 11, then 1, following the rows. Reading looks each
// row up by its number and accepts any order, so moving a row changes the bytes written, not what
// is read back. guid alone is read with requiredText; the other texts use text or integerText.
const FieldTable<ProductVariantAttributeJoin>& ProductVariantAttributeJoin::fields()
{
    using J = ProductVariantAttributeJoin;
    using F = FieldTable<J>;
    // guid (number 11) is written second, out of number order: the write order is part of the file format.
    static const F table(QStringLiteral("ProductVariantAttributeJoin"),
        {
            F::field<&J::id>(0, "id").in("id", JsonIn::integer),
            F::field<&J::guid>(11, "guid").in("guid", JsonIn::requiredText),
            F::field<&J::cguid>(1, "cguid").in("cguid", JsonIn::text),
            F::field<&J::parentProductGuid>(2, "parentProductGuid").in("parent_product_guid", JsonIn::text),
            F::field<&J::variantProductGuid>(3, "variantProductGuid").in("product_guid", JsonIn::text),
            F::field<&J::attributeGuid>(4, "attributeGuid").in("attribute_guid", JsonIn::text),
            F::field<&J::attributeLineGuid>(5, "attributeLineGuid").in("attribute_line_guid", JsonIn::text),
            F::field<&J::live>(6, "live").in("live", JsonIn::integerText),
            F::syncFlag<&J::isSynced>(7, "isSynced"),
            F::field<&J::createdAt>(8, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&J::updatedAt>(9, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&J::deletedAt>(10, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&J::isUploaded>(12, "isUploaded").notWritten(),
        });
    return table;
}
