#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct CompositeFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    // guid of the composite product the row belongs to.
    Maybe<QString> parentGuid {};
    // How many of the component go into one composite.
    Maybe<double> qty {};
    Maybe<double> cost {};
    Maybe<double> sell {};
    Maybe<double> markup {};
    Maybe<double> vat {};
    Maybe<double> discount {};
    Maybe<double> discountPercentage {};
    // guid of the component product.
    Maybe<QString> productGuid {};
    // "1" active, "0" inactive.
    Maybe<QString> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One component row of a composite product.
class Composite : public StoreObject, public CompositeFields, public RecordJson<Composite>
{
public:
    explicit Composite(CompositeFields fields = {})
        : CompositeFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<Composite>& fields();
};

TUVANE_RECORD_ADAPTER(Composite, 13)
