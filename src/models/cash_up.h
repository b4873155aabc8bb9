#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of CashUp.
struct CashUpFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> sguid {};
    std::optional<QString> userGuid {};
    // 0 store cash-up, 1 cashier cash-up.
    std::optional<qint64> cashupType {};
    // Declared minus calculated over the lines: positive over, negative under.
    std::optional<double> difference {};
    // The counted cash: declared on the line named "Cash".
    std::optional<double> total {};
    std::optional<qint64> checked {};
    std::optional<QString> deviceName {};
    std::optional<QString> deviceGuid {};
    std::optional<QString> note {};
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

    static const FieldTable<CashUp>& fields();
};

TUVANE_RECORD_ADAPTER(CashUp, 17)
