/*
 * Describes how a cash-up is stored and exchanged as JSON: each member gets an index, a stored
 * name and, where the backend supplies it, a JSON key with its converter. The table is built once
 * and handed out by reference. The step goes through a converter of its own, because its absence
 * carries a meaning.
 */
#include "models/cash_up.h"

namespace {

// The backend leaves the step out of finished cash-ups, so an absent step means complete.
qint64 stepOrComplete(const boost::json::value* value)
{
    // An empty result becomes 3, the code for complete, while a step of 2 stays 2. A CashUp
    // constructed on the till starts at 1 instead, from the member's initialiser, so the two
    // defaults differ on purpose of where the record comes from.
    return JsonIn::wholeInteger(value).value_or(3);
}

} // namespace

const FieldTable<CashUp>& CashUp::fields()
{
    using F = FieldTable<CashUp>;
    // The stored name and the JSON key are separate strings and may differ: userGuid is read from
    // "user_id" and deviceName from "devicename". Changing one does not change the other.
    static const F table(QStringLiteral("CashUp"),
        {
            F::field<&CashUp::id>(0, "id").in("id", JsonIn::integer),
            F::field<&CashUp::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&CashUp::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&CashUp::userGuid>(3, "userGuid").in("user_id", JsonIn::text),
            F::field<&CashUp::cashupType>(4, "cashupType").in("cashup_type", JsonIn::integer),
            F::field<&CashUp::difference>(5, "difference").in("difference", JsonIn::decimalText),
            F::field<&CashUp::total>(6, "total").in("total", JsonIn::decimalText),
            F::field<&CashUp::checked>(7, "checked").in("checked", JsonIn::integer),
            F::field<&CashUp::deviceName>(8, "deviceName").in("devicename", JsonIn::text),
            F::field<&CashUp::deviceGuid>(9, "deviceGuid").in("deviceguid", JsonIn::text),
            F::field<&CashUp::note>(10, "note").in("note", JsonIn::text),
            F::field<&CashUp::createdAt>(11, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&CashUp::updatedAt>(12, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&CashUp::deletedAt>(13, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&CashUp::step>(14, "step").in("step", stepOrComplete),
            F::syncFlag<&CashUp::isUploaded>(15, "isUploaded").notWritten(),
            F::syncFlag<&CashUp::isSynced>(16, "isSynced").notWritten(),
            F::field<&CashUp::amountsCorrected>(17, "amountsCorrected").notWritten(),
        });
    return table;
}
