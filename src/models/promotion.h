#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct PromotionFields
{
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> name {};
    // The backend's type; neither set nor read on the till.
    Maybe<QString> type {};
    // Sites where it applies; empty or an empty list: all sites.
    Maybe<QStringList> sguids {};
    // Customers for whom it applies; empty or an empty list: all customers.
    Maybe<QStringList> internalLinks {};
    // Percent for every product (10.0 means 10 %); a PromotionProduct line overrides it.
    Maybe<double> discountValue {};
    QDateTime startDate {};
    QDateTime endDate {};
    // priority and stackable are the backend's, sent back unchanged.
    Maybe<qint64> priority {};
    Maybe<qint64> stackable {};
    // Empty: applies automatically; set: only when this code is given.
    Maybe<QString> couponCode {};
    Maybe<qint64> active {};
    // 1 on every promotion from the backend; empty on one created locally.
    Maybe<qint64> live {};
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
