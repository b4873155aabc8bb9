/*
 * Lays out the stock record of one product as a single table that serves both the store and the
 * JSON. The adapter declared in the header walks its rows to write, read and check stored records.
 */
#include "models/onhand.h"

const FieldTable<Onhand>& Onhand::fields()
{
    using F = FieldTable<Onhand>;
    // A stored value is found again by its number, so a row's number must stay the same once
    // records exist.
    static const F table(QStringLiteral("Onhand"),
        {
            F::field<&Onhand::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Onhand::sguid>(1, "sguid").in("sguid", JsonIn::text),
            F::field<&Onhand::productGuid>(2, "productGuid").in("pguid", JsonIn::text),
            F::field<&Onhand::onhandQty>(3, "onhandQty").in("onhand", JsonIn::decimalText),
            F::field<&Onhand::checked>(4, "checked").in("checked", JsonIn::integer),
            F::field<&Onhand::createdAt>(5, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Onhand::updatedAt>(6, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Onhand::deletedAt>(7, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Onhand::isUploaded>(8, "isUploaded"),
            F::syncFlag<&Onhand::isSynced>(9, "isSynced"),
            F::field<&Onhand::sell>(10, "sell").in("sell", JsonIn::decimalText),
            F::field<&Onhand::cost>(11, "cost").in("cost", JsonIn::decimalText),
        });
    return table;
}
