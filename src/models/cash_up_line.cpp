/*
 * Describes how one payment method's line of a cash-up is stored and exchanged as JSON. The line
 * refers to its cash-up and its payment method by guid, not by id.
 */
#include "models/cash_up_line.h"

const FieldTable<CashUpLine>& CashUpLine::fields()
{
    using F = FieldTable<CashUpLine>;
    // The members declared and calculated are doubles but use the decimalText converter, as the
    // totals of CashUp do. The two sync flags have no JSON key to be read from and are marked
    // notWritten, so they remain the till's own bookkeeping.
    static const F table(QStringLiteral("CashUpLine"),
        {
            F::field<&CashUpLine::id>(0, "id").in("id", JsonIn::integer),
            F::field<&CashUpLine::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&CashUpLine::cashupGuid>(2, "cashupGuid").in("cashup_guid", JsonIn::text),
            F::field<&CashUpLine::tenderTypeGuid>(3, "tenderTypeGuid").in("tender_type_guid", JsonIn::text),
            F::field<&CashUpLine::tenderName>(4, "tenderName").in("tender_name", JsonIn::text),
            F::field<&CashUpLine::declared>(5, "declared").in("declared", JsonIn::decimalText),
            F::field<&CashUpLine::calculated>(6, "calculated").in("calculated", JsonIn::decimalText),
            F::field<&CashUpLine::index>(7, "index").in("index", JsonIn::integer),
            F::field<&CashUpLine::createdAt>(8, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&CashUpLine::updatedAt>(9, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&CashUpLine::deletedAt>(10, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&CashUpLine::isUploaded>(11, "isUploaded").notWritten(),
            F::syncFlag<&CashUpLine::isSynced>(12, "isSynced").notWritten(),
        });
    return table;
}
