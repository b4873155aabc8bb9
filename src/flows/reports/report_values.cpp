/*
 * Reads values out of a decoded report reply and turns them into texts and orderings for display.
 * The lookups answer null, a fallback or a shared empty container when a member is absent or of
 * another kind, so a caller can chain them without testing kinds itself. plain gives a value's
 * text as decoded; fixed and isZero build on it, so a number sent as a string is treated like a
 * real number. The remaining functions order baskets by document number, which rearranges the
 * caller's array in place, and collect tender names.
 */
#include "flows/reports/report_values.h"

#include "rules/payment_money.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace json = boost::json;

namespace report_values {

namespace {

QString fromUtf8(json::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Without a format argument to_chars writes the fewest digits that read back as the same double,
// so 0.1 stays "0.1". Such a text is far shorter than 64 characters, which is why the error code
// is not looked at.
QString shortest(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString withDecimals(double value, int decimals)
{
    // Whole cents while they fit a count of cents; a figure past that (a reply's 1.8E19, or
    // 1E999 read as infinite) is shown as it is rather than wrapped round.
    if (decimals == 2 && std::fabs(value) < 1e15)
        return money::text(money::cents(value));
    return QString::number(value, 'f', decimals);
}

} // namespace

const json::value* member(const json::object& object, const char* key)
{
    return object.if_contains(key);
}

QString text(const json::object& object, const char* key, const QString& fallback)
{
    const json::value* value = object.if_contains(key);
    if (!value || !value->is_string())
        return fallback;
    return fromUtf8(value->get_string());
}

QString plain(const json::value* value)
{
    if (!value)
        return {};
    switch (value->kind()) {
    case json::kind::string:
        return fromUtf8(value->get_string());
    case json::kind::int64:
        return QString::number(value->get_int64());
    case json::kind::uint64:
        return QString::number(value->get_uint64());
    case json::kind::double_:
        return shortest(value->get_double());
    case json::kind::bool_:
        return value->get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case json::kind::null:
        return {};
    default:
        return QString::fromStdString(json::serialize(*value));
    }
}

QString fixed(const json::value* value, int decimals)
{
    const QString zero = withDecimals(0.0, decimals);
    if (!value || value->is_null())
        return zero;
    if (value->is_number())
        return withDecimals(value->to_number<double>(), decimals);
    const QString shown = plain(value);
    if (shown.trimmed().isEmpty())
        return zero;
    bool ok = false;
    const double number = shown.trimmed().toDouble(&ok);
    // With two decimals the text "12.5" becomes "12.50", while "n/a" or "inf" is returned as it
    // came, outer spaces included.
    return ok && std::isfinite(number) ? withDecimals(number, decimals) : shown;
}

bool isZero(const json::value* value)
{
    // An absent figure is not zero here, although fixed shows it as zero, so the two answers can
    // differ for the same value.
    if (!value || value->is_null())
        return false;
    if (value->is_number())
        return value->to_number<double>() == 0.0;
    bool ok = false;
    const double number = plain(value).toDouble(&ok);
    return ok && number == 0.0;
}

const json::array* array(const json::object& object, const char* key)
{
    const json::value* value = object.if_contains(key);
    return value && value->is_array() ? &value->get_array() : nullptr;
}

const json::object* object(const json::object& object, const char* key)
{
    const json::value* value = object.if_contains(key);
    return value && value->is_object() ? &value->get_object() : nullptr;
}

const json::object& objectAt(const json::array& list, std::size_t i)
{
    static const json::object none;
    // The index must be below the list's size, as operator[] does not check it. The fallback is
    // static so that the returned reference outlives the call.
    return list[i].is_object() ? list[i].get_object() : none;
}

const json::array& arrayOr(const json::object& object, const char* key)
{
    static const json::array none;
    const json::array* found = array(object, key);
    return found ? *found : none;
}

qint64 documentNumberValue(const QString& documentNumber)
{
    // Digits are joined across whatever separates them, so "A1-023" gives 1023 and not 23.
    QString digits;
    for (const QChar c : documentNumber) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : 0;
}

void sortBasketsByNumber(json::array& baskets)
{
    std::vector<std::pair<qint64, json::value>> keyed;
    keyed.reserve(baskets.size());
    for (json::value& basket : baskets) {
        // The key has to be read before the next statement moves the basket out. Entries that are
        // no object get 0 and sink towards the end, since no key is negative.
        const qint64 key = basket.is_object() ? documentNumberValue(text(basket.get_object(), "document_number")) : 0;
        keyed.emplace_back(key, std::move(basket));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        baskets[i] = std::move(keyed[i].second);
}

QStringList tenderKeys(const json::object& days, const json::object& totals)
{
    QStringList keys;
    const auto add = [&](const json::object& figures) {
        if (const json::object* tenders = object(figures, "tenders")) {
            for (const auto& entry : *tenders) {
                const QString name = keyText(entry);
                // Days with cash and card followed by totals with card and voucher give cash,
                // card, voucher.
                if (!keys.contains(name))
                    keys << name;
            }
        }
    };
    for (const auto& day : days) {
        if (day.value().is_object())
            add(day.value().get_object());
    }
    add(totals);
    return keys;
}

QString keyText(const json::key_value_pair& entry)
{
    return fromUtf8(entry.key());
}

} // namespace report_values
