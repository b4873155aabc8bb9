#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of CashUpLine.
struct CashUpLineFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> cashupGuid {};
    std::optional<QString> tenderTypeGuid {};
    // The payment method's name when the line was made.
    std::optional<QString> tenderName {};
    std::optional<double> declared {};
    // What the till expects from the tenders on this method within the cash-up's period.
    std::optional<double> calculated {};
    std::optional<qint64> index {};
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
