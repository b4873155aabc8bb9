/*
 * Supplies the field table of a category and the hash that goes with its equality by guid.
 */
#include "models/v_category.h"

#include <QHash>

// Must not take in a field that operator== ignores. Two categories with one guid but different
// names are equal, so they need the same hash or a hash lookup would miss one of them.
std::size_t VCategory::hashCode() const
{
    // An empty guid hashes as the empty text, so every category without a guid hashes alike.
    return guid ? qHash(*guid) : qHash(QString());
}

const FieldTable<VCategory>& VCategory::fields()
{
    using F = FieldTable<VCategory>;
    // The sync flags hold numbers 9 and 10 but have no JSON key, and both are marked notWritten.
    static const F table(QStringLiteral("VCategory"),
        {
            F::field<&VCategory::id>(0, "id").in("id", JsonIn::integer),
            F::field<&VCategory::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&VCategory::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&VCategory::name>(3, "name").in("name", JsonIn::text),
            F::field<&VCategory::color>(4, "color").in("color", JsonIn::text),
            F::field<&VCategory::live>(5, "live").in("live", JsonIn::integerText),
            F::field<&VCategory::createdAt>(6, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&VCategory::updatedAt>(7, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&VCategory::deletedAt>(8, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&VCategory::isUploaded>(9, "isUploaded").notWritten(),
            F::syncFlag<&VCategory::isSynced>(10, "isSynced").notWritten(),
        });
    return table;
}
