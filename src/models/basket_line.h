#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of BasketLine. Callers always give id, guid, basketGuid,
// lineNumber, productGuid, sku, qty, cost, sell, discount, discountPercentage, vat and taxTypeId.
struct BasketLineFields
{
    // A store holds very many of these: texts that repeat from record to record are MaybeShared,
    // those nearly always empty MaybeApart, the line's own guids MaybeCompact (maybe.h).
    Maybe<qint64> id {};
    MaybeCompact<QString> guid {};
    MaybeShared<QString> basketGuid {};
    // The line's position in its basket, counted from 1.
    Maybe<qint64> lineNumber {};
    MaybeShared<QString> productGuid {};
    MaybeShared<QString> sku {};
    // Negative on a refund line.
    Maybe<double> qty {};
    MaybeApart<QString> serial {};
    Maybe<double> cost {};
    // Unit price including VAT, after the line discount.
    Maybe<double> sell {};
    // Per unit, in money.
    Maybe<double> discount {};
    Maybe<double> discountPercentage {};
    // The VAT rate in percent.
    Maybe<double> vat {};
    MaybeCompact<QString> movementGuid {};
    MaybeApart<QString> note {};
    // The guid of the product's TaxType.
    MaybeShared<QString> taxTypeId {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // On a component line, the guid of its composite's top-level line.
    MaybeApart<QString> parent {};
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
    Maybe<double> promotionPercentage;

    static const FieldTable<BasketLine>& fields();
};

TUVANE_RECORD_ADAPTER(BasketLine, 10)
