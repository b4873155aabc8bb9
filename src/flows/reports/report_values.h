#pragma once

#include <QString>
#include <QStringList>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

// How the report screens read a report reply: the texts of its values and the few orderings
// the screens make. Every figure is the backend's; nothing here adds anything up.
namespace report_values {

// The member, or null when absent.
const boost::json::value* member(const boost::json::object& object, const char* key);
// The member as a text when it is a JSON string, else the fallback.
QString text(const boost::json::object& object, const char* key, const QString& fallback = {});
// The value as decoded: a string as it is, an integer 100 as "100", 12.5 as "12.5"; empty when
// absent or null.
QString plain(const boost::json::value* value);
// A figure with the given decimals: a number, or a text that reads as one, in fixed notation
// (2 decimals go through whole cents); absent, null or empty text gives zero with the decimals;
// other text stays as it is.
QString fixed(const boost::json::value* value, int decimals);
inline QString money(const boost::json::value* value)
{
    return fixed(value, 2);
}
inline QString percent(const boost::json::value* value)
{
    return fixed(value, 2) + QLatin1Char('%');
}
// Whether a figure is a number equal to zero (or reads as one).
bool isZero(const boost::json::value* value);
// The member if it is an array (object), else null.
const boost::json::array* array(const boost::json::object& object, const char* key);
const boost::json::object* object(const boost::json::object& object, const char* key);
// The list's i-th entry when it is an object, else an empty object.
const boost::json::object& objectAt(const boost::json::array& list, std::size_t i);
// The member if it is an array, else an empty one.
const boost::json::array& arrayOr(const boost::json::object& object, const char* key);

// The number in a document number: its digits read as a 64-bit integer, 0 without digits or
// when they do not fit.
qint64 documentNumberValue(const QString& documentNumber);
// The baskets of a list, the highest document number first; equal numbers keep their order.
void sortBasketsByNumber(boost::json::array& baskets);
// The payment-method names of a daily summary in order of first appearance: each day's
// `tenders` in order, then those of the totals.
QStringList tenderKeys(const boost::json::object& days, const boost::json::object& totals);
// A key of a JSON object as a text.
QString keyText(const boost::json::key_value_pair& entry);

} // namespace report_values
