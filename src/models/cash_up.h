#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of CashUp.
struct CashUpFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> sguid {};
    Maybe<QString> userGuid {};
    // 0 store cash-up, 1 cashier cash-up.
    Maybe<qint64> cashupType {};
    // Declared minus calculated over the lines: positive over, negative under.
    Maybe<double> difference {};
    // The counted cash: declared on the line named "Cash".
    Maybe<double> total {};
    Maybe<qint64> checked {};
    Maybe<QString> deviceName {};
    Maybe<QString> deviceGuid {};
    Maybe<QString> note {};
    // Ends the period of tenders counted.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One reconciliation of the till's money against the recorded sales, for the store or for one cashier.
class CashUp : public StoreObject, public CashUpFields, public RecordJson<CashUp>
{
public:
    explicit CashUp(CashUpFields fields = {})
        : CashUpFields(std::move(fields))
    { }

    // 1 counting, 2 reviewing, 3 complete.
    qint64 step = 1;
    bool isUploaded = false;
    bool isSynced = false;
    // A counted amount was corrected in the review: Complete owes the difference notice. The
    // till's own, never sent.
    std::optional<bool> amountsCorrected {};

    static const FieldTable<CashUp>& fields();
};

TUVANE_RECORD_ADAPTER(CashUp, 17)
