#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct UserPermissionFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> userGuid {};
    Maybe<QString> permissionGuid {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One grant: the user holds the permission. The permission checks look at grants only.
class UserPermission : public StoreObject, public UserPermissionFields, public RecordJson<UserPermission>
{
public:
    explicit UserPermission(UserPermissionFields fields = {})
        : UserPermissionFields(std::move(fields))
    { }

    static const FieldTable<UserPermission>& fields();
};

TUVANE_RECORD_ADAPTER(UserPermission, 29)
