/*
 * Ties each field of a grant to a fixed number, a name and the JSON key and converter it is read
 * with.
 */
#include "models/user_permission.h"

const FieldTable<UserPermission>& UserPermission::fields()
{
    using F = FieldTable<UserPermission>;
    // Built on the first call and shared by later ones. Names and JSON keys can differ: userGuid
    // is read from "uguid", permissionGuid from "pguid".
    static const F table(QStringLiteral("UserPermission"),
        {
            F::field<&UserPermission::id>(0, "id").in("id", JsonIn::integer),
            F::field<&UserPermission::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&UserPermission::userGuid>(2, "userGuid").in("uguid", JsonIn::text),
            F::field<&UserPermission::permissionGuid>(3, "permissionGuid").in("pguid", JsonIn::text),
            F::field<&UserPermission::createdAt>(4, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&UserPermission::updatedAt>(5, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&UserPermission::deletedAt>(6, "deletedAt").in("deleted_at", JsonIn::httpDate),
        });
    return table;
}
