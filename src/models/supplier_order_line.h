#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of SupplierOrderLine.
struct SupplierOrderLineFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    // The SupplierOrder's guid.
    Maybe<QString> orderGuid {};
    Maybe<QString> parentGuid {};
    Maybe<qint64> lineNumber {};
    Maybe<qint64> status {};
    Maybe<QString> productGuid {};
    Maybe<double> qty {};
    Maybe<QString> serial {};
    // The line total excluding VAT (sell × qty), not a cost price.
    Maybe<double> cost {};
    // The unit cost excluding VAT, not a selling price.
    Maybe<double> sell {};
    Maybe<double> discount {};
    Maybe<double> discountPercentage {};
    // VAT amount of the line.
    Maybe<double> vat {};
    Maybe<QString> taxTypeGuid {};
    Maybe<QString> movementGuid {};
    Maybe<QString> note {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One product line of a supplier document. Its sync flags never change after construction.
class SupplierOrderLine : public StoreObject, public SupplierOrderLineFields, public RecordJson<SupplierOrderLine>
{
public:
    explicit SupplierOrderLine(SupplierOrderLineFields fields = {})
        : SupplierOrderLineFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<SupplierOrderLine>& fields();
};

TUVANE_RECORD_ADAPTER(SupplierOrderLine, 23)
