#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of BasketLine. Callers always give id, guid, basketGuid,
// lineNumber, productGuid, sku, qty, cost, sell, discount, discountPercentage, vat and taxTypeId.
struct BasketLineFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> basketGuid {};
    // The line's position in its basket, counted from 1.
    std::optional<qint64> lineNumber {};
    std::optional<QString> productGuid {};
    std::optional<QString> sku {};
    // Negative on a refund line.
    std::optional<double> qty {};
    std::optional<QString> serial {};
    std::optional<double> cost {};
    // Unit price including VAT, after the line discount.
    std::optional<double> sell {};
    // Per unit, in money.
    std::optional<double> discount {};
    std::optional<double> discountPercentage {};
    // The VAT rate in percent.
    std::optional<double> vat {};
    std::optional<QString> movementGuid {};
    std::optional<QString> note {};
    // The guid of the product's TaxType.
    std::optional<QString> taxTypeId {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // On a component line, the guid of its composite's top-level line.
    std::optional<QString> parent {};
    std::optional<bool> isWeighted {};
};

// One line of a basket. The basket's totals count only the lines without a parent.
class BasketLine : public StoreObject, public BasketLineFields, public RecordJson<BasketLine>
{
public:
    explicit BasketLine(BasketLineFields fields = {})
        : BasketLineFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;
    // The percentage the last promotion lookup put on the line, while the line still carries it:
    // a later "no promotion" answer takes back only such a discount, never one the cashier typed.
    // Stored with the line (never sent): a restarted till or a retrieved sale still knows it.
    std::optional<double> promotionPercentage;

    static const FieldTable<BasketLine>& fields();
};

TUVANE_RECORD_ADAPTER(BasketLine, 10)
