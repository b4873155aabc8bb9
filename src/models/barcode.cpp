/*
 * Maps a product's scannable code to its field numbers and JSON keys; the product's guid arrives
 * under the short key "pguid".
 */
#include "models/barcode.h"

const FieldTable<Barcode>& Barcode::fields()
{
    using F = FieldTable<Barcode>;
    // There is no id, so the numbers start with guid at 0. isUploaded comes before isSynced here,
    // the reverse of Attribute, so don't copy flag numbers between the tables.
    static const F table(QStringLiteral("Barcode"),
        {
            F::field<&Barcode::guid>(0, "guid").in("guid", JsonIn::text),
            F::field<&Barcode::cguid>(1, "cguid").in("cguid", JsonIn::text),
            F::field<&Barcode::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&Barcode::productGuid>(3, "productGuid").in("pguid", JsonIn::text),
            F::field<&Barcode::barcode>(4, "barcode").in("barcode", JsonIn::text),
            F::field<&Barcode::createdAt>(5, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Barcode::updatedAt>(6, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Barcode::deletedAt>(7, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Barcode::isUploaded>(8, "isUploaded"),
            F::syncFlag<&Barcode::isSynced>(9, "isSynced"),
        });
    return table;
}
