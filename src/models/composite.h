#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct CompositeFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    // guid of the composite product the row belongs to.
    std::optional<QString> parentGuid {};
    // How many of the component go into one composite.
    std::optional<double> qty {};
    std::optional<double> cost {};
    std::optional<double> sell {};
    std::optional<double> markup {};
    std::optional<double> vat {};
    std::optional<double> discount {};
    std::optional<double> discountPercentage {};
    // guid of the component product.
    std::optional<QString> productGuid {};
    // "1" active, "0" inactive.
    std::optional<QString> live {};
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
