#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The backend's last-change stamp of each data type, for the company `cguid` and the site `sguid`.
// An empty stamp counts as the start of 1970.
struct CheckSumFields
{
    Maybe<qint64> id {};
    Maybe<QString> cguid {};
    // Empty while no site's stamps are held.
    Maybe<QString> sguid {};
    QDateTime products {};
    QDateTime sites {};
    QDateTime community {};
    QDateTime users {};
    QDateTime categories {};
    QDateTime brands {};
    QDateTime tenderTypes {};
    QDateTime baskets {};
    QDateTime tags {};
    QDateTime attributes {};
    QDateTime cashups {};
    QDateTime images {};
    QDateTime movements {};
    // Copied from neither the company's nor the site's answer: what the backend sent first.
    QDateTime roles {};
    QDateTime stocktakes {};
    QDateTime supplierOrders {};
    QDateTime userPermissions {};
    QDateTime variants {};
    QDateTime tenders {};
    QDateTime attributeLines {};
    QDateTime onhand {};
};

class CheckSum : public StoreObject, public CheckSumFields, public RecordJson<CheckSum>
{
public:
    explicit CheckSum(CheckSumFields fields = {})
        : CheckSumFields(std::move(fields))
    { }

    static const FieldTable<CheckSum>& fields();
};

TUVANE_RECORD_ADAPTER(CheckSum, 24)
