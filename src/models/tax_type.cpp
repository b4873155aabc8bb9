/*
 * Numbers and names the members of a built-in tax rate, with no in() keys because the backend
 * never sends one.
 */
#include "models/tax_type.h"

const FieldTable<TaxType>& TaxType::fields()
{
    using F = FieldTable<TaxType>;
    // There are no sync flags either, since this record is a plain value. Numbers run from 0 to 9
    // in list order.
    static const F table(QStringLiteral("TaxType"),
        {
            F::field<&TaxType::id>(0, "id"),
            F::field<&TaxType::guid>(1, "guid"),
            F::field<&TaxType::countryCode>(2, "countryCode"),
            F::field<&TaxType::name>(3, "name"),
            F::field<&TaxType::abbreviation>(4, "abbreviation"),
            F::field<&TaxType::noTax>(5, "noTax"),
            F::field<&TaxType::percentage>(6, "percentage"),
            F::field<&TaxType::createdAt>(7, "createdAt"),
            F::field<&TaxType::updatedAt>(8, "updatedAt"),
            F::field<&TaxType::deletedAt>(9, "deletedAt"),
        });
    return table;
}
