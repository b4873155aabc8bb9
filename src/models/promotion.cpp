/*
 * Builds the one table that says how a percentage discount is stored and exchanged as JSON. Most
 * rows pair a store number with a backend key, while live takes a fixed value and keptUnsent stays
 * out of the JSON. When a record is read, the adapter finds the row for each stored number and
 * sets that field on a new record.
 */
#include "models/promotion.h"

const FieldTable<Promotion>& Promotion::fields()
{
    using F = FieldTable<Promotion>;
    // sguids and internalLinks are filled from "sites" and "customers" as lists of texts.
    // keptUnsent is optional, so a record stored without number 19 still reads, with the mark
    // empty; a field that may not be empty would make such a record fail.
    static const F table(QStringLiteral("Promotion"),
        {
            F::field<&Promotion::guid>(0, "guid").in("guid", JsonIn::text),
            F::field<&Promotion::cguid>(1, "cguid").in("cguid", JsonIn::text),
            F::field<&Promotion::name>(2, "name").in("name", JsonIn::text),
            F::field<&Promotion::type>(3, "type").in("type", JsonIn::text),
            F::field<&Promotion::sguids>(4, "sguids").in("sites", JsonIn::textList),
            F::field<&Promotion::internalLinks>(5, "internalLinks").in("customers", JsonIn::textList),
            F::field<&Promotion::discountValue>(6, "discountValue").in("discount_value", JsonIn::decimalText),
            F::field<&Promotion::startDate>(7, "startDate").in("start_date", JsonIn::httpDate),
            F::field<&Promotion::endDate>(8, "endDate").in("end_date", JsonIn::httpDate),
            F::field<&Promotion::priority>(9, "priority").in("priority", JsonIn::integer),
            F::field<&Promotion::stackable>(10, "stackable").in("stackable", JsonIn::integer),
            F::field<&Promotion::couponCode>(11, "couponCode").in("coupon_code", JsonIn::text),
            F::field<&Promotion::active>(12, "active").in("active", JsonIn::integer),
            // Whatever the backend's "live" says, a promotion it sends is live.
            F::field<&Promotion::live>(13, "live").inFixed(JsonIn::constant<qint64(1)>),
            F::field<&Promotion::createdAt>(14, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Promotion::updatedAt>(15, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Promotion::deletedAt>(16, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Promotion::isUploaded>(17, "isUploaded"),
            F::syncFlag<&Promotion::isSynced>(18, "isSynced"),
            F::field<&Promotion::keptUnsent>(19, "keptUnsent").notWritten(),
        });
    return table;
}
