#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of SupplierOrderLine.
struct SupplierOrderLineFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    // The SupplierOrder's guid.
    std::optional<QString> orderGuid {};
    std::optional<QString> parentGuid {};
    std::optional<qint64> lineNumber {};
    std::optional<qint64> status {};
    std::optional<QString> productGuid {};
    std::optional<double> qty {};
    std::optional<QString> serial {};
    // The line total excluding VAT (sell × qty), not a cost price.
    std::optional<double> cost {};
    // The unit cost excluding VAT, not a selling price.
    std::optional<double> sell {};
    std::optional<double> discount {};
    std::optional<double> discountPercentage {};
    // VAT amount of the line.
    std::optional<double> vat {};
    std::optional<QString> taxTypeGuid {};
    std::optional<QString> movementGuid {};
    std::optional<QString> note {};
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
