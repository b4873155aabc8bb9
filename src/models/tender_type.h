#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "models/tender_type_enum.h"
#include "store/record.h"

// The constructor's named parameters of TenderType.
struct TenderTypeFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    // Shown and printed; a tender copies it into its title.
    Maybe<QString> name {};
    // The TenderTypeEnum value, 0 to 13; empty reads as cash.
    Maybe<qint64> category {};
    Maybe<qint64> index {};
    // "1" on every method created at the till.
    Maybe<QString> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One payment method of a company. The backend exchanges the category as its text ("Cash", "EFT").
class TenderType : public StoreObject, public TenderTypeFields, public RecordJson<TenderType>
{
public:
    explicit TenderType(TenderTypeFields fields = {})
        : TenderTypeFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    // Throws std::invalid_argument when the stored category is outside 0 to 13.
    TenderTypeEnum tenderType() const { return TenderTypeEnumExtension::fromValue(category.value_or(0)); }

    static const FieldTable<TenderType>& fields();
};

TUVANE_RECORD_ADAPTER(TenderType, 18)
