#pragma once

#include "models/basket_status.h"
#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Basket: Basket({.guid = "...", .status = qint64(BasketStatus::open)}).
struct BasketFields
{
    // A store holds very many of these: texts that repeat from record to record are MaybeShared,
    // those nearly always empty MaybeApart (maybe.h).
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    MaybeShared<QString> sguid {};
    // A BasketStatus code (basket_status.h).
    Maybe<qint64> status {};
    Maybe<QString> documentNumber {};
    Maybe<double> excl {};
    Maybe<double> vat {};
    // excl + vat to the cent: the sale discount is spread over the lines' VAT rates, and the tip,
    // which carries no VAT, is part of excl. Negative on a refund.
    Maybe<double> incl {};
    Maybe<double> tenderTotal {};
    // incl - tenderTotal: negative by the change handed out.
    Maybe<double> tenderChange {};
    MaybeShared<QString> deviceGuid {};
    MaybeApart<QString> lat {};
    MaybeApart<QString> long_ {};
    MaybeApart<QString> customerTaxNumber {};
    Maybe<qint64> lineQty {};
    MaybeApart<QString> note {};
    MaybeShared<QString> communityGuid {};
    MaybeShared<QString> cashierGuid {};
    Maybe<qint64> ecommerce {};
    // Empty while the backend does not have the basket.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    MaybeShared<QString> tillGuid {};
    Maybe<double> discount {};
    Maybe<double> discountPercentage {};
    Maybe<double> tip {};
    Maybe<double> tipPercentage {};
    // Set on a refund: the guid of the sale it refunds.
    MaybeApart<QString> originalGuid {};
    MaybeApart<QString> coupon {};
    // When the till completed the sale, refund, account payment or payout, by its own clock: its
    // date on every document and the "created_at" the backend is sent, however late that is.
    // Empty on an open or parked basket, and on one made before baskets carried it.
    QDateTime madeAt {};
    // When the till voided the sale, by the same clock: the date of the void's own documents (the
    // sale keeps `madeAt`). Empty unless this till voided it.
    QDateTime voidedAt {};
    // When the till last parked the basket, by the same clock: what the stored-sales picker shows,
    // whatever changes the basket's `updatedAt` after. Empty on a basket never parked here.
    QDateTime parkedAt {};
};

// The header of one till document: an open or parked basket, a sale, a refund, a void, an account
// payment or a payout. Its lines and tenders point to it by guid.
class Basket : public StoreObject, public BasketFields, public RecordJson<Basket>
{
public:
    explicit Basket(BasketFields fields = {})
        : BasketFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<Basket>& fields();
};

TUVANE_RECORD_ADAPTER(Basket, 9)
