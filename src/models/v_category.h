#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct VCategoryFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> name {};
    // RRGGBB without a number sign.
    Maybe<QString> color {};
    // "1" active, "0" inactive or deleted.
    Maybe<QString> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// A product category with its display colour. Unlike other records, categories are equal by `guid`:
// the category editor and pickers find "the same" category among the box's values that way.
class VCategory : public StoreObject, public VCategoryFields, public RecordJson<VCategory>
{
public:
    explicit VCategory(VCategoryFields fields = {})
        : VCategoryFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    bool operator==(const VCategory& other) const { return guid == other.guid; }
    std::size_t hashCode() const;

    static const FieldTable<VCategory>& fields();
};

TUVANE_RECORD_ADAPTER(VCategory, 5)

template<> struct std::hash<VCategory>
{
    std::size_t operator()(const VCategory& category) const { return category.hashCode(); }
};
