/*
 * Describes the stored and JSON form of one named right in a single table.
 */
#include "models/permission.h"

const FieldTable<Permission>& Permission::fields()
{
    using F = FieldTable<Permission>;
    // Number 2 belonged to a removed field and is never given again.
    static const F table(QStringLiteral("Permission"),
        {
            F::field<&Permission::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Permission::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Permission::name>(3, "name").in("name", JsonIn::text),
            F::field<&Permission::live>(4, "live").in("live", JsonIn::integer),
            F::field<&Permission::createdAt>(5, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Permission::updatedAt>(6, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Permission::deletedAt>(7, "deletedAt").in("deleted_at", JsonIn::httpDate),
        });
    // The adapter takes this reference in its constructor and keeps it, so the table has to be a
    // static, built once on the first call, and not a local.
    return table;
}
