#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct TaxTypeFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    // Two lower-case letters: "za", "gb", "ie".
    Maybe<QString> countryCode {};
    Maybe<QString> name {};
    // "VAT", "TAX", "MWST"; may be "".
    Maybe<QString> abbreviation {};
    // 1 for the types that charge no tax.
    Maybe<qint64> noTax {};
    // 15.0 means 15 %.
    Maybe<double> percentage {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One tax rate of one country, from the built-in list. A plain value: it knows no box, and the backend
// never sends one, so it has no fromJson.
class TaxType : public Record, public TaxTypeFields, public RecordJsonOut<TaxType>
{
public:
    explicit TaxType(TaxTypeFields fields = {})
        : TaxTypeFields(std::move(fields))
    { }

    static const FieldTable<TaxType>& fields();
};

TUVANE_RECORD_ADAPTER(TaxType, 15)
