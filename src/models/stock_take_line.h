#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of StockTakeLine.
struct StockTakeLineFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> stocktakeGuid {};
    Maybe<QString> productGuid {};
    // The product's quantity on hand when the line was generated.
    Maybe<double> expected {};
    Maybe<double> actual {};
    Maybe<double> difference {};
    Maybe<QString> note {};
    Maybe<qint64> checked {};
    QDateTime createdAt {};
    // Empty on a generated line until the backend has it.
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One product's line in a stock take. Its sync flags never change after construction.
class StockTakeLine : public StoreObject, public StockTakeLineFields, public RecordJson<StockTakeLine>
{
public:
    explicit StockTakeLine(StockTakeLineFields fields = {})
        : StockTakeLineFields(std::move(fields))
    { }

    // Lines never counted are dropped when the take completes.
    bool counted = false;
    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<StockTakeLine>& fields();
};

TUVANE_RECORD_ADAPTER(StockTakeLine, 21)
