/*
 * Describes how a business partner is stored and exchanged as JSON, with two converters for values
 * that the common ones do not cover. codeText turns the type and live codes into text, and amount
 * accepts a number or decimal text for the balance and the limits. Both receive a pointer that is
 * null when there is no value, and they treat that case differently: codeText gives a text, amount
 * gives an empty result.
 */
#include "models/community.h"

#include <boost/json.hpp>

namespace json = boost::json;

namespace {

// "type" and "live": a JSON integer as its decimal text. The backend's null arrives as the text "null",
// which matches none of the codes, so such a partner is neither a customer nor a supplier.
std::optional<QString> codeText(const json::value* value)
{
    // The result is the four-letter text, not an empty optional. Code that looks at type or live
    // must therefore compare with the known codes, as a test for emptiness does not catch this
    // case. A JSON 1 takes the other path and becomes "1".
    if (!value)
        return QStringLiteral("null");
    return JsonIn::integerText(value);
}

// An amount the backend sends either as a number or as decimal text (surrounding blanks allowed).
std::optional<double> amount(const json::value* value)
{
    // No value leaves the amount empty instead of storing 0; for the balance and the credit limit
    // the reader counts empty as 0.
    if (!value)
        return std::nullopt;
    // is_number covers signed, unsigned and floating-point JSON numbers, and to_number converts
    // each of them, so 250 and 250.0 both give 250.0. Asking for the double directly would not
    // accept the integer 250.
    if (value->is_number())
        return value->to_number<double>();
    // Booleans, arrays and objects end here. get_string below requires a string, so the code
    // relies on fail not returning.
    if (!value->is_string())
        JsonIn::fail("an amount", *value);
    // The untrimmed text is kept for the error message, which then shows exactly what was
    // received.
    const QString text = JsonIn::toQString(std::string_view(value->get_string().data(), value->get_string().size()));
    // " 12.50 " becomes "12.50" before parsing. The bytes need a named variable because the view
    // passed to the parser points into them and does not own them.
    const QByteArray trimmed = text.trimmed().toUtf8();
    const std::optional<double> parsed
        = JsonIn::parseDecimalText(std::string_view(trimmed.constData(), std::size_t(trimmed.size())));
    // Text that the parser rejects raises an error instead of becoming empty, since an empty
    // balance would later count as 0 and hide the bad value. For "abc" the message reads: "abc" is
    // not an amount.
    if (!parsed)
        throw JsonConversionError(QStringLiteral("\"%1\" is not an amount").arg(text));
    return parsed;
}

} // namespace

// Several keys do not follow the member names: lat is read from "latitude" and billingLat from
// "billing_latitude". The member long_ has its underscore because long is a C++ keyword; its
// stored name is plain "long". dailyLimit goes through amount although it is a switch, so a JSON 1
// or the text "1" both arrive as 1.0.
const FieldTable<Community>& Community::fields()
{
    using F = FieldTable<Community>;
    static const F table(QStringLiteral("Community"),
        {
            F::field<&Community::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Community::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Community::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&Community::name>(3, "name").in("name", JsonIn::text),
            F::field<&Community::description>(4, "description").in("description", JsonIn::text),
            F::field<&Community::fname>(5, "fname").in("fname", JsonIn::text),
            F::field<&Community::sname>(6, "sname").in("sname", JsonIn::text),
            F::field<&Community::email>(7, "email").in("email", JsonIn::text),
            F::field<&Community::number>(8, "number").in("number", JsonIn::text),
            F::field<&Community::type>(9, "type").in("type", codeText),
            F::field<&Community::live>(10, "live").in("live", codeText),
            F::field<&Community::currentBalance>(11, "currentBalance").in("current_balance", amount),
            F::field<&Community::dailyLimit>(12, "dailyLimit").in("daily_limit", amount),
            F::field<&Community::creditLimit>(13, "creditLimit").in("credit_limit", amount),
            F::field<&Community::taxReference>(14, "taxReference").in("tax_reference", JsonIn::text),
            F::field<&Community::address1>(15, "address1").in("address1", JsonIn::text),
            F::field<&Community::address2>(16, "address2").in("address2", JsonIn::text),
            F::field<&Community::address3>(17, "address3").in("address3", JsonIn::text),
            F::field<&Community::city>(18, "city").in("city", JsonIn::text),
            F::field<&Community::states>(19, "states").in("states", JsonIn::text),
            F::field<&Community::zip>(20, "zip").in("zip", JsonIn::text),
            F::field<&Community::countryCode>(21, "countryCode").in("country_code", JsonIn::text),
            F::field<&Community::lat>(22, "lat").in("latitude", JsonIn::text),
            F::field<&Community::long_>(23, "long").in("longitude", JsonIn::text),
            F::field<&Community::billingFName>(24, "billingFName").in("billing_fname", JsonIn::text),
            F::field<&Community::billingSName>(25, "billingSName").in("billing_sname", JsonIn::text),
            // The one billing key that the backend sends in camelCase.
            F::field<&Community::billingEmail>(26, "billingEmail").in("billingEmail", JsonIn::text),
            F::field<&Community::billingAddress1>(27, "billingAddress1").in("billing_address1", JsonIn::text),
            F::field<&Community::billingAddress2>(28, "billingAddress2").in("billing_address2", JsonIn::text),
            F::field<&Community::billingAddress3>(29, "billingAddress3").in("billing_address3", JsonIn::text),
            F::field<&Community::billingCity>(30, "billingCity").in("billing_city", JsonIn::text),
            F::field<&Community::billingStates>(31, "billingStates").in("billing_states", JsonIn::text),
            F::field<&Community::billingZip>(32, "billingZip").in("billing_zip", JsonIn::text),
            F::field<&Community::billingCountryCode>(33, "billingCountryCode").in("billing_country_code", JsonIn::text),
            F::field<&Community::billingLat>(34, "billingLat").in("billing_latitude", JsonIn::text),
            F::field<&Community::billingLong>(35, "billingLong").in("billing_longitude", JsonIn::text),
            F::field<&Community::createdAt>(36, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Community::updatedAt>(37, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Community::deletedAt>(38, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&Community::imagePath>(39, "imagePath"),
            F::syncFlag<&Community::isUploaded>(40, "isUploaded").notWritten(),
            F::syncFlag<&Community::isSynced>(41, "isSynced").notWritten(),
        });
    return table;
}
