#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Tender: Tender({.basketGuid = "...", .amount = 50.0}).
// The card-terminal fields (mid to eftuuid) are filled only on a card-terminal payment.
struct TenderFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> sguid {};
    Maybe<QString> basketGuid {};
    Maybe<QString> tenderTypeGuid {};
    // The payment method's category number as decimal text ("0" cash to "13" pax), kept as the backend sends it.
    Maybe<QString> category {};
    // The payment method's name at the time of payment, or "Change".
    Maybe<QString> title {};
    // Negative on a change tender.
    Maybe<double> amount {};
    Maybe<qint64> checked {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    Maybe<QString> mid {};
    Maybe<QString> tid {};
    Maybe<QString> rrn {};
    Maybe<QString> authId {};
    Maybe<QString> cardMasked {};
    Maybe<QString> resCode {};
    Maybe<QString> resDesc {};
    Maybe<QString> posEntryCode {};
    Maybe<QString> cvr {};
    Maybe<QString> identifier {};
    Maybe<QString> tvr {};
    Maybe<QString> statusinfo {};
    Maybe<QString> certificate {};
    Maybe<QString> cvmresults {};
    Maybe<QString> budgetperiod {};
    // "00" for a payment above zero, "20" for a refund.
    Maybe<QString> transactionType {};
    Maybe<QString> eftuuid {};
};

// One payment towards a basket, with the card terminal's result when paid through it.
class Tender : public StoreObject, public TenderFields, public RecordJson<Tender>
{
public:
    explicit Tender(TenderFields fields = {})
        : TenderFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Tender>& fields();
};

TUVANE_RECORD_ADAPTER(Tender, 8)
