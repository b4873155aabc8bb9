#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of CashUpLine.
struct CashUpLineFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cashupGuid {};
    Maybe<QString> tenderTypeGuid {};
    // The payment method's name when the line was made.
    Maybe<QString> tenderName {};
    Maybe<double> declared {};
    // What the till expects from the tenders on this method within the cash-up's period.
    Maybe<double> calculated {};
    Maybe<qint64> index {};
    // Empty until the backend has the line.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One payment method's row of a cash-up: expected against declared.
class CashUpLine : public StoreObject, public CashUpLineFields, public RecordJson<CashUpLine>
{
public:
    explicit CashUpLine(CashUpLineFields fields = {})
        : CashUpLineFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<CashUpLine>& fields();
};

TUVANE_RECORD_ADAPTER(CashUpLine, 19)
