#pragma once

#include "models/brand.h"

// A free tag that products carry; the fields, stored layout and JSON of Brand.
class ProductTag : public StoreObject, public BrandFields, public RecordJson<ProductTag>
{
public:
    explicit ProductTag(BrandFields fields = {})
        : BrandFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<ProductTag>& fields();
};

TUVANE_RECORD_ADAPTER(ProductTag, 7)
