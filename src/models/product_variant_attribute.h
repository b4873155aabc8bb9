#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct ProductVariantAttributeJoinFields
{
    Maybe<qint64> id {};
    // The backend's identity of the join; a join made on the till has none.
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    // The product with variants (type 3).
    Maybe<QString> parentProductGuid {};
    // The variant product (type 4).
    Maybe<QString> variantProductGuid {};
    Maybe<QString> attributeGuid {};
    // The option the variant takes for that attribute.
    Maybe<QString> attributeLineGuid {};
    // "1" active, "0" deleted.
    Maybe<QString> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// The link of one variant product to its parent and to its option for one attribute.
class ProductVariantAttributeJoin : public StoreObject,
                                    public ProductVariantAttributeJoinFields,
                                    public RecordJson<ProductVariantAttributeJoin>
{
public:
    explicit ProductVariantAttributeJoin(ProductVariantAttributeJoinFields fields = {})
        : ProductVariantAttributeJoinFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<ProductVariantAttributeJoin>& fields();
};

TUVANE_RECORD_ADAPTER(ProductVariantAttributeJoin, 14)
