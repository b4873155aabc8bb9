/*
 * Describes how one product line of a promotion is stored and exchanged as JSON.
 */
#include "models/promotion_product.h"

const FieldTable<PromotionProduct>& PromotionProduct::fields()
{
    using P = PromotionProduct;
    using F = FieldTable<P>;
    // discountPercentage and discountValue have separate numbers and keys, so neither is filled
    // from the other here. pendingDelete is stored under number 9, so the mark of a removed line
    // comes back when the record is read from the store.
    static const F table(QStringLiteral("PromotionProduct"),
        {
            F::field<&P::guid>(0, "guid").in("guid", JsonIn::text),
            F::field<&P::promotionGuid>(1, "promotionGuid").in("promotion_id", JsonIn::text),
            F::field<&P::productGuid>(2, "productGuid").in("product_id", JsonIn::text),
            F::field<&P::discountPercentage>(3, "discountPercentage").in("discount_percentage", JsonIn::decimalText),
            F::field<&P::discountValue>(4, "discountValue").in("discount_value", JsonIn::decimalText),
            F::field<&P::createdAt>(5, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&P::updatedAt>(6, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::syncFlag<&P::isUploaded>(7, "isUploaded"),
            F::syncFlag<&P::isSynced>(8, "isSynced"),
            F::field<&P::pendingDelete>(9, "pendingDelete").notWritten(),
        });
    return table;
}
