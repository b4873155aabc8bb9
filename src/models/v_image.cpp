/*
 * Ties each field of an image record to a number, a name and the JSON key and converter it is read
 * with.
 */
#include "models/v_image.h"

// The converter has to suit both the sender's format and the member's type: size is read as text
// because the member is a QString, live as an integer because it is a qint64.
const FieldTable<VImage>& VImage::fields()
{
    using F = FieldTable<VImage>;
    // The image service sends ISO 8601 dates, not HTTP dates.
    static const F table(QStringLiteral("VImage"),
        {
            F::field<&VImage::id>(0, "id").in("id", JsonIn::integer),
            F::field<&VImage::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&VImage::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&VImage::url>(3, "url").in("url", JsonIn::text),
            F::field<&VImage::size>(4, "size").in("size", JsonIn::text),
            F::field<&VImage::live>(5, "live").in("live", JsonIn::integer),
            F::field<&VImage::type>(6, "type").in("type", JsonIn::text),
            F::field<&VImage::createdAt>(7, "createdAt").in("created_at", JsonIn::isoDate),
            F::field<&VImage::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::isoDate),
            F::field<&VImage::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::isoDate),
        });
    return table;
}
