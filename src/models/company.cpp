/*
 * Describes how the company record is stored and exchanged as JSON. In place of the usual pair of
 * sync flags it has pendingUpload, which has no JSON key and is marked notWritten.
 */
#include "models/company.h"

// Keys must match the backend's spelling exactly, as JSON keys are case-sensitive: onBoarded is
// stored under that name but read from and written as "OnBoarded". lastSale has a stored place and
// no key to be read from, so the sign-in answer does not fill it.
const FieldTable<Company>& Company::fields()
{
    using F = FieldTable<Company>;
    // The sign-in answer gives this record's dates as ISO 8601 texts, not HTTP dates.
    static const F table(QStringLiteral("Company"),
        {
            F::field<&Company::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Company::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Company::name>(2, "name").in("name", JsonIn::text),
            F::field<&Company::tradingAs>(3, "tradingAs").in("trading_as", JsonIn::text),
            F::field<&Company::live>(4, "live").in("live", JsonIn::integer),
            F::field<&Company::lastSale>(5, "lastSale"),
            F::field<&Company::countryCode>(6, "countryCode").in("country_code", JsonIn::text),
            F::field<&Company::createdAt>(7, "createdAt").in("created_at", JsonIn::isoDate),
            F::field<&Company::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::isoDate),
            F::field<&Company::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::isoDate),
            F::field<&Company::isSignedIn>(10, "isSignedIn").in("isSignedIn", JsonIn::boolean),
            F::field<&Company::onBoarded>(11, "onBoarded").in("OnBoarded", JsonIn::wholeInteger).outAs("OnBoarded"),
            F::field<&Company::pendingUpload>(12, "pendingUpload").notWritten(),
        });
    return table;
}
