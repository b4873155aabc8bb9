/*
 * Maps an attribute record to its field numbers and JSON keys, with the dates read from snake_case
 * keys as HTTP dates.
 */
#include "models/attribute.h"

const FieldTable<Attribute>& Attribute::fields()
{
    using F = FieldTable<Attribute>;
    // Built once, on the first call, and shared by all attributes. Both sync flags have numbers,
    // but isUploaded is also marked notWritten(), so it stays out of the written JSON while
    // isSynced does not.
    static const F table(QStringLiteral("Attribute"),
        {
            F::field<&Attribute::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Attribute::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Attribute::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&Attribute::name>(3, "name").in("name", JsonIn::text),
            F::field<&Attribute::live>(4, "live").in("live", JsonIn::integerText),
            F::field<&Attribute::lines>(5, "lines").in("lines", JsonIn::textList),
            F::syncFlag<&Attribute::isSynced>(6, "isSynced"),
            F::field<&Attribute::createdAt>(7, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Attribute::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Attribute::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Attribute::isUploaded>(10, "isUploaded").notWritten(),
        });
    return table;
}
