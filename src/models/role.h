#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct RoleFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> sguid {};
    Maybe<QString> name {};
    Maybe<qint64> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // A downloaded role with it set deletes the stored role.
    QDateTime deletedAt {};
};

// A named role of one site: a template of permissions (RoleBuilt rows) that grants are made from.
class Role : public StoreObject, public RoleFields, public RecordJson<Role>
{
public:
    explicit Role(RoleFields fields = {})
        : RoleFields(std::move(fields))
    { }

    static const FieldTable<Role>& fields();
};

TUVANE_RECORD_ADAPTER(Role, 26)
