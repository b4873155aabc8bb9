#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct PromotionProductFields
{
    // The backend's identity; lines added in the promotion editor have none.
    Maybe<QString> guid {};
    Maybe<QString> promotionGuid {};
    Maybe<QString> productGuid {};
    // This product's percent, used instead of the promotion's discountValue.
    Maybe<double> discountPercentage {};
    // The backend's value, sent back unchanged.
    Maybe<double> discountValue {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // Removed here; the backend has not confirmed the DELETE yet (never sent, never read from JSON).
    std::optional<bool> pendingDelete {};
};

// One product that a promotion names, with its own discount rate.
class PromotionProduct : public StoreObject, public PromotionProductFields, public RecordJson<PromotionProduct>
{
public:
    explicit PromotionProduct(PromotionProductFields fields = {})
        : PromotionProductFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<PromotionProduct>& fields();
};

TUVANE_RECORD_ADAPTER(PromotionProduct, 46)
