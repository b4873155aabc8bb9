/*
 * Describes how one printed receipt text line is stored and exchanged as JSON.
 */
#include "models/receipt_line.h"

const FieldTable<ReceiptLine>& ReceiptLine::fields()
{
    using F = FieldTable<ReceiptLine>;
    // guid, top and active belong to the class, not to ReceiptLineFields, yet need rows like the
    // rest: the adapter builds a default record and sets its fields row by row, without the
    // constructor's named parameters.
    static const F table(QStringLiteral("ReceiptLine"),
        {
            F::field<&ReceiptLine::guid>(0, "guid").in("guid", JsonIn::text),
            F::field<&ReceiptLine::cguid>(1, "cguid").in("cguid", JsonIn::text),
            F::field<&ReceiptLine::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&ReceiptLine::index>(3, "index").in("index", JsonIn::integer),
            F::field<&ReceiptLine::content>(4, "content").in("content", JsonIn::text),
            F::field<&ReceiptLine::top>(5, "top").in("top", JsonIn::integer),
            F::field<&ReceiptLine::active>(6, "active").in("active", JsonIn::integer),
            F::field<&ReceiptLine::createdAt>(7, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&ReceiptLine::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&ReceiptLine::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::httpDate),
        });
    return table;
}
