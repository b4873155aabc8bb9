#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct PromotionFields
{
    std::optional<QString> guid {};
    std::optional<QString> cguid {};
    std::optional<QString> name {};
    // The backend's type; neither set nor read on the till.
    std::optional<QString> type {};
    // Sites where it applies; empty or an empty list: all sites.
    std::optional<QStringList> sguids {};
    // Customers for whom it applies; empty or an empty list: all customers.
    std::optional<QStringList> internalLinks {};
    // Percent for every product (10.0 means 10 %); a PromotionProduct line overrides it.
    std::optional<double> discountValue {};
    QDateTime startDate {};
    QDateTime endDate {};
    // priority and stackable are the backend's, sent back unchanged.
    std::optional<qint64> priority {};
    std::optional<qint64> stackable {};
    // Empty: applies automatically; set: only when this code is given.
    std::optional<QString> couponCode {};
    std::optional<qint64> active {};
    // 1 on every promotion from the backend; empty on one created locally.
    std::optional<qint64> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // A Save the backend never took: kept on this till (never sent, never read from JSON).
    std::optional<bool> keptUnsent {};
};

// A percentage discount for a period, at some or all sites, for some or all customers.
class Promotion : public StoreObject, public PromotionFields, public RecordJson<Promotion>
{
public:
    explicit Promotion(PromotionFields fields = {})
        : PromotionFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Promotion>& fields();
};

TUVANE_RECORD_ADAPTER(Promotion, 45)
