/*
 * Gives Brand its own instance of the table layout shared with ProductTag.
 */
#include "models/brand.h"

const FieldTable<Brand>& Brand::fields()
{
    return brandFieldTable<Brand>(QStringLiteral("Brand"));
}
