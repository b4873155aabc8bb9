/*
 * Declares the record for one selectable option, with its data in a struct that the constructor
 * takes whole.
 */
#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct AttributeLineFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    // The option's text, such as red.
    Maybe<QString> name {};
    // "1" active, "0" deleted.
    Maybe<QString> live {};
    // The guid of the attribute this option belongs to.
    Maybe<QString> attributeGuid {};
    // QDateTime has a null state of its own, so the dates need no Maybe.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One option of an Attribute.
class AttributeLine : public StoreObject, public AttributeLineFields, public RecordJson<AttributeLine>
{
public:
    explicit AttributeLine(AttributeLineFields fields = {})
        : AttributeLineFields(std::move(fields))
    { }

    // Outside the fields struct, so a newly constructed option starts with both flags false.
    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<AttributeLine>& fields();
};

TUVANE_RECORD_ADAPTER(AttributeLine, 12)
