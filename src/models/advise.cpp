/*
 * Describes how a queued card-terminal advice maps to its numbered fields and its JSON keys. Two
 * local converters serve the members that are plain values and so cannot hold "missing".
 */
#include "models/advise.h"

namespace {

// Unwraps the converter's result because xml is a bare QString, not a Maybe.
QString xmlText(const boost::json::value* value)
{
    return *JsonIn::requiredText(value);
}

// A missing flag is an error rather than a silent false, which would misstate the advice's sync
// state.
bool requiredFlag(const boost::json::value* value)
{
    if (!value)
        throw JsonConversionError(QStringLiteral("is required"));
    return *JsonIn::boolean(value);
}

} // namespace

// The flags use field() with a reader, not syncFlag(), because this record takes them from JSON.
const FieldTable<Advise>& Advise::fields()
{
    using F = FieldTable<Advise>;
    // isSynced comes before isUploaded here, in the numbers as in the JSON.
    static const F table(QStringLiteral("Advise"),
        {
            F::field<&Advise::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Advise::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Advise::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&Advise::sguid>(3, "sguid").in("sguid", JsonIn::text),
            F::field<&Advise::createdAt>(4, "createdAt").in("createdAt", JsonIn::isoDate),
            F::field<&Advise::updatedAt>(5, "updatedAt").in("updatedAt", JsonIn::isoDate),
            F::field<&Advise::deletedAt>(6, "deletedAt").in("deletedAt", JsonIn::isoDate),
            F::field<&Advise::xml>(7, "xml").in("xml", xmlText),
            F::field<&Advise::isSynced>(8, "isSynced").in("isSynced", requiredFlag),
            F::field<&Advise::isUploaded>(9, "isUploaded").in("isUploaded", requiredFlag),
            F::field<&Advise::status>(10, "status").in("status", JsonIn::integer),
            F::field<&Advise::mid>(11, "mid").in("mid", JsonIn::text),
            F::field<&Advise::tid>(12, "tid").in("tid", JsonIn::text),
        });
    return table;
}
