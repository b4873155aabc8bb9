/*
 * Lists the stored fields of a product's link to a tag; no row names a JSON source.
 */
#include "models/product_tag_join.h"

const FieldTable<ProductTagJoin>& ProductTagJoin::fields()
{
    using F = FieldTable<ProductTagJoin>;
    // The two sync flags are stored but kept out of the JSON.
    static const F table(QStringLiteral("ProductTagJoin"),
        {
            F::field<&ProductTagJoin::id>(0, "id"),
            F::field<&ProductTagJoin::productGuid>(1, "productGuid"),
            F::field<&ProductTagJoin::tagGuid>(2, "tagGuid"),
            F::field<&ProductTagJoin::isUploaded>(3, "isUploaded").notWritten(),
            F::field<&ProductTagJoin::isSynced>(4, "isSynced").notWritten(),
        });
    return table;
}
