#pragma once

#include "models/json_conversion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <boost/json/value.hpp>
#include <optional>
#include <string_view>

// The conversions of the backend's JSON into record fields, shared by every record reader.
// Each takes the key's value, or null when the key is absent or holds JSON null, and throws
// JsonConversionError when the value is of the wrong kind.
namespace JsonIn {

// Any JSON number, a fractional part dropped (12.7 gives 12).
std::optional<qint64> integer(const boost::json::value* value);
// A JSON integer only: a number written with a fraction or exponent fails.
std::optional<qint64> wholeInteger(const boost::json::value* value);
// A JSON integer kept as its decimal text (`live` of the catalogue records: 1 gives "1").
std::optional<QString> integerText(const boost::json::value* value);
// Any JSON number kept as the text it prints as: 15 gives "15", 15.5 "15.5", 15.0 "15.0".
std::optional<QString> numberText(const boost::json::value* value);
// Any JSON number as a double.
std::optional<double> number(const boost::json::value* value);
// A decimal number sent as text (prices, totals, quantities); absent gives 0.0.
double decimalText(const boost::json::value* value);
std::optional<QString> text(const boost::json::value* value);
// Text, or a number as its text, from answers that send either; anything else (absent included) gives
// an empty text. Never fails.
QString looseText(const boost::json::value* value);
// Text that must be present: absent or null fails although the field itself may be empty.
std::optional<QString> requiredText(const boost::json::value* value);
std::optional<bool> boolean(const boost::json::value* value);
// A list whose every element is text.
std::optional<QStringList> textList(const boost::json::value* value);
// An HTTP date text read by parseDate; an unreadable text gives an empty date.
QDateTime httpDate(const boost::json::value* value);
// An ISO 8601 date text; a text that is not ISO 8601 fails.
QDateTime isoDate(const boost::json::value* value);

// A value set by every reader whatever the JSON holds (the sync flags: true).
template<auto Value> decltype(Value) constant(const boost::json::value*)
{
    return Value;
}

// Strict decimal text: digits with an optional sign, point and exponent; finite only.
std::optional<double> parseDecimalText(std::string_view text);

QString kindName(const boost::json::value& value);
[[noreturn]] void fail(const char* expected, const boost::json::value& found);

QString toQString(std::string_view utf8);

} // namespace JsonIn
