/*
 * Describes RoleBuilt as one table that pairs each member with a number, a name and the JSON key
 * it is read from.
 */
#include "models/role_built.h"

const FieldTable<RoleBuilt>& RoleBuilt::fields()
{
    using F = FieldTable<RoleBuilt>;
    // Field name and JSON key are separate strings and may differ: permissionGuid is read from
    // pguid, roleGuid from rguid, and createdAt from created_at.
    static const F table(QStringLiteral("RoleBuilt"),
        {
            F::field<&RoleBuilt::id>(0, "id").in("id", JsonIn::integer),
            F::field<&RoleBuilt::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&RoleBuilt::name>(2, "name").in("name", JsonIn::text),
            F::field<&RoleBuilt::permissionGuid>(3, "permissionGuid").in("pguid", JsonIn::text),
            F::field<&RoleBuilt::roleGuid>(4, "roleGuid").in("rguid", JsonIn::text),
            F::field<&RoleBuilt::sguid>(5, "sguid").in("sguid", JsonIn::text),
            F::field<&RoleBuilt::live>(6, "live").in("live", JsonIn::integer),
            F::field<&RoleBuilt::createdAt>(7, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&RoleBuilt::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&RoleBuilt::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::httpDate),
        });
    return table;
}
