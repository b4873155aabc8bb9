/*
 * Gives tags a field table of their own, built by brandFieldTable.
 */
#include "models/product_tag.h"

const FieldTable<ProductTag>& ProductTag::fields()
{
    return brandFieldTable<ProductTag>(QStringLiteral("ProductTag"));
}
