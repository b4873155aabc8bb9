#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct OnhandFields
{
    Maybe<qint64> id {};
    Maybe<QString> sguid {};
    Maybe<QString> productGuid {};
    Maybe<double> onhandQty {};
    // The backend's code, carried unchanged and sent back with the quantity.
    Maybe<qint64> checked {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // The site's own prices of the product.
    Maybe<double> sell {};
    Maybe<double> cost {};
};

// The stock on hand of one product at the signed-in site.
class Onhand : public StoreObject, public OnhandFields, public RecordJson<Onhand>
{
public:
    explicit Onhand(OnhandFields fields = {})
        : OnhandFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Onhand>& fields();
};

TUVANE_RECORD_ADAPTER(Onhand, 30)
