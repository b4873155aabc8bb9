#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct TaxTypeFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    // Two lower-case letters: "za", "gb", "ie".
    std::optional<QString> countryCode {};
    std::optional<QString> name {};
    // "VAT", "TAX", "MWST"; may be "".
    std::optional<QString> abbreviation {};
    // 1 for the types that charge no tax.
    std::optional<qint64> noTax {};
    // 15.0 means 15 %.
    std::optional<double> percentage {};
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
