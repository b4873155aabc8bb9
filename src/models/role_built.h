#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct RoleBuiltFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> name {};
    Maybe<QString> permissionGuid {};
    Maybe<QString> roleGuid {};
    Maybe<QString> sguid {};
    Maybe<qint64> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // A downloaded row with it set deletes the stored row.
    QDateTime deletedAt {};
};

// One row of a role's template: the role includes the permission.
class RoleBuilt : public StoreObject, public RoleBuiltFields, public RecordJson<RoleBuilt>
{
public:
    explicit RoleBuilt(RoleBuiltFields fields = {})
        : RoleBuiltFields(std::move(fields))
    { }

    static const FieldTable<RoleBuilt>& fields();
};

TUVANE_RECORD_ADAPTER(RoleBuilt, 28)
