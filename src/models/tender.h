#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Tender: Tender({.basketGuid = "...", .amount = 50.0}).
// The card-terminal fields (mid to eftuuid) are filled only on a card-terminal payment.
struct TenderFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> sguid {};
    std::optional<QString> basketGuid {};
    std::optional<QString> tenderTypeGuid {};
    // The payment method's category number as decimal text ("0" cash to "13" pax), kept as the backend sends it.
    std::optional<QString> category {};
    // The payment method's name at the time of payment, or "Change".
    std::optional<QString> title {};
    // Negative on a change tender.
    std::optional<double> amount {};
    std::optional<qint64> checked {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    std::optional<QString> mid {};
    std::optional<QString> tid {};
    std::optional<QString> rrn {};
    std::optional<QString> authId {};
    std::optional<QString> cardMasked {};
    std::optional<QString> resCode {};
    std::optional<QString> resDesc {};
    std::optional<QString> posEntryCode {};
    std::optional<QString> cvr {};
    std::optional<QString> identifier {};
    std::optional<QString> tvr {};
    std::optional<QString> statusinfo {};
    std::optional<QString> certificate {};
    std::optional<QString> cvmresults {};
    std::optional<QString> budgetperiod {};
    // "00" for a payment above zero, "20" for a refund.
    std::optional<QString> transactionType {};
    std::optional<QString> eftuuid {};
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
