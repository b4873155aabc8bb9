#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct ProductVariantAttributeJoinFields
{
    std::optional<qint64> id {};
    // The backend's identity of the join; a join made on the till has none.
    std::optional<QString> guid {};
    std::optional<QString> cguid {};
    // The product with variants (type 3).
    std::optional<QString> parentProductGuid {};
    // The variant product (type 4).
    std::optional<QString> variantProductGuid {};
    std::optional<QString> attributeGuid {};
    // The option the variant takes for that attribute.
    std::optional<QString> attributeLineGuid {};
    // "1" active, "0" deleted.
    std::optional<QString> live {};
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
