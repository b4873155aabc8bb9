#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Tender: Tender({.basketGuid = "...", .amount = 50.0}).
// The card-terminal fields (mid to eftuuid) are filled only on a card-terminal payment.
struct TenderFields
{
    // A store holds very many of these: texts that repeat from record to record are MaybeShared (maybe.h).
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    MaybeShared<QString> sguid {};
    Maybe<QString> basketGuid {};
    MaybeShared<QString> tenderTypeGuid {};
    // The payment method's category number as decimal text ("0" cash to "13" pax), kept as the backend sends it.
    MaybeShared<QString> category {};
    // The payment method's name at the time of payment, or "Change".
    MaybeShared<QString> title {};
    // Negative on a change tender.
    Maybe<double> amount {};
    Maybe<qint64> checked {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    MaybeShared<QString> mid {};
    MaybeShared<QString> tid {};
    MaybeShared<QString> rrn {};
    MaybeShared<QString> authId {};
    MaybeShared<QString> cardMasked {};
    MaybeShared<QString> resCode {};
    MaybeShared<QString> resDesc {};
    MaybeShared<QString> posEntryCode {};
    MaybeShared<QString> cvr {};
    MaybeShared<QString> identifier {};
    MaybeShared<QString> tvr {};
    MaybeShared<QString> statusinfo {};
    MaybeShared<QString> certificate {};
    MaybeShared<QString> cvmresults {};
    MaybeShared<QString> budgetperiod {};
    // "00" for a payment above zero, "20" for a refund.
    MaybeShared<QString> transactionType {};
    MaybeShared<QString> eftuuid {};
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
