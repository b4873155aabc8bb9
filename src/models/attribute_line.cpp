/*
 * Maps an attribute's option to its field numbers and JSON keys; attributeGuid, read from
 * "attribute_guid", is what ties it to its attribute.
 */
#include "models/attribute_line.h"

const FieldTable<AttributeLine>& AttributeLine::fields()
{
    using F = FieldTable<AttributeLine>;
    // The layout follows Attribute except for number 5, which holds the attribute's guid here and
    // a text list there. As there, isUploaded is left out of the written JSON.
    static const F table(QStringLiteral("AttributeLine"),
        {
            F::field<&AttributeLine::id>(0, "id").in("id", JsonIn::integer),
            F::field<&AttributeLine::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&AttributeLine::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&AttributeLine::name>(3, "name").in("name", JsonIn::text),
            F::field<&AttributeLine::live>(4, "live").in("live", JsonIn::integerText),
            F::field<&AttributeLine::attributeGuid>(5, "attributeGuid").in("attribute_guid", JsonIn::text),
            F::syncFlag<&AttributeLine::isSynced>(6, "isSynced"),
            F::field<&AttributeLine::createdAt>(7, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&AttributeLine::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&AttributeLine::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&AttributeLine::isUploaded>(10, "isUploaded").notWritten(),
        });
    return table;
}
