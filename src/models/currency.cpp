/*
 * Describes the stored layout of a currency. No field names a JSON key or converter for input,
 * which fits the record's base, RecordJsonOut, where the records read from the backend have
 * RecordJson.
 */
#include "models/currency.h"

const FieldTable<Currency>& Currency::fields()
{
    using F = FieldTable<Currency>;
    static const F table(QStringLiteral("Currency"),
        {
            F::field<&Currency::id>(0, "id"),
            F::field<&Currency::guid>(1, "guid"),
            F::field<&Currency::symbol>(2, "symbol"),
            F::field<&Currency::description>(3, "description"),
            F::field<&Currency::onStripe>(4, "onStripe"),
            F::field<&Currency::sageId>(5, "sageId"),
            F::field<&Currency::createdAt>(6, "createdAt"),
            F::field<&Currency::updatedAt>(7, "updatedAt"),
            F::field<&Currency::deletedAt>(8, "deletedAt"),
        });
    return table;
}
