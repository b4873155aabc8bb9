#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The link of one product to one tag. Sent to the backend, never read from it: no fromJson.
class ProductTagJoin : public StoreObject, public RecordJsonOut<ProductTagJoin>
{
public:
    ProductTagJoin() = default;
    ProductTagJoin(std::optional<QString> productGuid, std::optional<QString> tagGuid, std::optional<qint64> id = {})
        : id(id)
        , productGuid(std::move(productGuid))
        , tagGuid(std::move(tagGuid))
    { }

    Maybe<qint64> id;
    Maybe<QString> productGuid;
    Maybe<QString> tagGuid;
    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<ProductTagJoin>& fields();
};

TUVANE_RECORD_ADAPTER(ProductTagJoin, 25)
