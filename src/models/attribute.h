#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct AttributeFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    // Such as a colour or a size.
    Maybe<QString> name {};
    // "1" active, "0" deleted.
    Maybe<QString> live {};
    // Texts the backend sends with the attribute; the options themselves are AttributeLine records.
    Maybe<QStringList> lines {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// A dimension in which the variants of a product differ.
class Attribute : public StoreObject, public AttributeFields, public RecordJson<Attribute>
{
public:
    explicit Attribute(AttributeFields fields = {})
        : AttributeFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<Attribute>& fields();
};

TUVANE_RECORD_ADAPTER(Attribute, 11)
