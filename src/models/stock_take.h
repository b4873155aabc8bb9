#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of StockTake.
struct StockTakeFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> sguid {};
    // 0 full, 1 partial.
    std::optional<qint64> type {};
    std::optional<double> expected {};
    std::optional<double> actual {};
    std::optional<double> difference {};
    // Carried to and from the backend; nothing here computes it.
    std::optional<double> total {};
    // 0 in progress, 1 complete, 2 paused.
    std::optional<qint64> status {};
    std::optional<QString> deviceId {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    std::optional<QString> supplierGuid {};
    // A partial take counts the products of this brand and/or category.
    std::optional<QString> brandGuid {};
    std::optional<QString> categoryGuid {};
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
