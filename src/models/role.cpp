/*
 * Ties each member of Role to a field number, a field name, and the JSON key and converter it is
 * read with.
 */
#include "models/role.h"

const FieldTable<Role>& Role::fields()
{
    using F = FieldTable<Role>;
    // Built once, on the first call, then shared by later callers; C++ makes that first
    // initialisation thread-safe.
    static const F table(QStringLiteral("Role"),
        {
            F::field<&Role::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Role::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Role::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&Role::name>(3, "name").in("name", JsonIn::text),
            F::field<&Role::live>(4, "live").in("live", JsonIn::integer),
            F::field<&Role::createdAt>(5, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Role::updatedAt>(6, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Role::deletedAt>(7, "deletedAt").in("deleted_at", JsonIn::httpDate),
        });
    return table;
}
