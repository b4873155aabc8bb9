#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct CurrencyFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> symbol {};
    Maybe<QString> description {};
    Maybe<qint64> onStripe {};
    Maybe<QString> sageId {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// A currency as the backend keeps it. Its box is opened but nothing fills it; the card terminal's
// currencies are CurrencyCode (currency_enum.h).
class Currency : public StoreObject, public CurrencyFields, public RecordJsonOut<Currency>
{
public:
    explicit Currency(CurrencyFields fields = {})
        : CurrencyFields(std::move(fields))
    { }

    static const FieldTable<Currency>& fields();
};

TUVANE_RECORD_ADAPTER(Currency, 37)
