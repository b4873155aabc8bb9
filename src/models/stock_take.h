#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of StockTake.
struct StockTakeFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> sguid {};
    // 0 full, 1 partial.
    Maybe<qint64> type {};
    Maybe<double> expected {};
    Maybe<double> actual {};
    Maybe<double> difference {};
    // Carried to and from the backend; nothing here computes it.
    Maybe<double> total {};
    // 0 in progress, 1 complete, 2 paused.
    Maybe<qint64> status {};
    Maybe<QString> deviceId {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    Maybe<QString> supplierGuid {};
    // A partial take counts the products of this brand and/or category.
    Maybe<QString> brandGuid {};
    Maybe<QString> categoryGuid {};
};

// One stock count of a site, full or partial. Its sync flags never change after construction.
class StockTake : public StoreObject, public StockTakeFields, public RecordJson<StockTake>
{
public:
    explicit StockTake(StockTakeFields fields = {})
        : StockTakeFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<StockTake>& fields();
};

TUVANE_RECORD_ADAPTER(StockTake, 20)
