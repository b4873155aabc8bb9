#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct PermissionFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    // The key the permission checks ask for ("Allow Sale", "Manager Actions").
    Maybe<QString> name {};
    Maybe<qint64> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One named right; a user holds it through a UserPermission.
class Permission : public StoreObject, public PermissionFields, public RecordJson<Permission>
{
public:
    explicit Permission(PermissionFields fields = {})
        : PermissionFields(std::move(fields))
    { }

    static const FieldTable<Permission>& fields();
};

TUVANE_RECORD_ADAPTER(Permission, 27)
