/*
 * Turns single JSON values into the types that record fields hold. Most conversions follow one
 * path: a null pointer gives the empty result, a value of the wrong kind goes to fail(), which
 * throws, and only then is the content read. Integers share one range-checked helper, and decimal
 * texts are checked by a hand-written scan before they are converted. Date texts are widened to
 * UTF-16, on the stack when short, and passed to the date parsers as views.
 */
#include "models/json_in.h"

#include "models/record_dates.h"

#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>

namespace json = boost::json;

namespace JsonIn {

QString kindName(const json::value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        return QStringLiteral("null");
    case json::kind::bool_:
        return QStringLiteral("a bool");
    case json::kind::int64:
    case json::kind::uint64:
        return QStringLiteral("an integer");
    case json::kind::double_:
        return QStringLiteral("a number with a fraction");
    case json::kind::string:
        return QStringLiteral("text");
    case json::kind::array:
        return QStringLiteral("a list");
    case json::kind::object:
        return QStringLiteral("a map");
    }
    return QStringLiteral("an unknown value");
}

// Callers read the value straight after their kind check without an else, which holds only because
// this never returns.
void fail(const char* expected, const json::value& found)
{
    throw JsonConversionError(QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), kindName(found)));
}

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

namespace {

bool isJsonInteger(const json::value& value)
{
    return value.is_int64() || value.is_uint64();
}

// The value must already be known to be a number: whatever is neither integer kind is read as a
// double.
qint64 integerOf(const json::value& value)
{
    if (value.is_int64())
        return value.get_int64();
    if (value.is_uint64()) {
        // An unsigned value may still fit: 5 held as uint64 passes, while 9223372036854775808 is
        // one past the largest qint64 and throws.
        if (value.get_uint64() > quint64(std::numeric_limits<qint64>::max()))
            throw JsonConversionError(QStringLiteral("integer %1 is out of range").arg(value.get_uint64()));
        return qint64(value.get_uint64());
    }
    // Truncation goes toward zero, so -12.7 gives -12. The range test comes before the cast, which
    // is undefined for a double outside qint64, and is written negated so that NaN fails it too.
    const double truncated = std::trunc(value.get_double());
    // 2^63 is the first double past qint64.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        throw JsonConversionError(QStringLiteral("number %1 is out of range").arg(value.get_double()));
    return qint64(truncated);
}

} // namespace

std::optional<qint64> integer(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail("a number", *value);
    return integerOf(*value);
}

std::optional<qint64> wholeInteger(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!isJsonInteger(*value))
        fail("an integer", *value);
    return integerOf(*value);
}

std::optional<QString> integerText(const json::value* value)
{
    const std::optional<qint64> number = wholeInteger(value);
    if (!number)
        return std::nullopt;
    return QString::number(*number);
}

QString looseText(const json::value* value)
{
    if (!value)
        return {};
    if (value->is_string())
        return QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()));
    if (value->is_int64())
        return QString::number(value->get_int64());
    if (value->is_uint64())
        return QString::number(value->get_uint64());
    if (value->is_double())
        return QString::number(value->get_double());
    // A bool, null, list or map ends here.
    return {};
}

std::optional<QString> numberText(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail("a number", *value);
    if (value->is_int64())
        return QString::number(value->get_int64());
    if (value->is_uint64())
        return QString::number(value->get_uint64());
    const double number = value->get_double();
    // The shortest text that reads back as the same double, so 0.1 stays "0.1". Large values may
    // print with an exponent, such as "1e+20", and the test for 'e' keeps ".0" off those.
    QString printed = QString::number(number, 'g', QLocale::FloatingPointShortest);
    // The JSON wrote a fraction: a whole number keeps it (15.0 stays "15.0").
    if (std::isfinite(number) && !printed.contains(QLatin1Char('.')) && !printed.contains(QLatin1Char('e')))
        printed += QLatin1String(".0");
    return printed;
}

std::optional<double> number(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail("a number", *value);
    // Integers are converted too; beyond 2^53 they may be rounded to the nearest double.
    return value->to_number<double>();
}

// Works in two passes: the scan accepts or refuses the shape of the whole text, then from_chars
// converts it. For "-12.50" the scan ends at 6, the conversion starts at 1, after the sign, and
// the result is negated at the end. Spaces, "inf" and "nan" fail the scan.
std::optional<double> parseDecimalText(std::string_view text)
{
    std::size_t at = 0;
    const std::size_t size = text.size();
    if (at < size && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t numberStart = at;
    std::size_t digits = 0;
    while (at < size && text[at] >= '0' && text[at] <= '9') {
        ++at;
        ++digits;
    }
    if (at < size && text[at] == '.') {
        ++at;
        while (at < size && text[at] >= '0' && text[at] <= '9') {
            ++at;
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so ".5" and "5." pass while "", "-" and
    // "." do not.
    if (digits == 0)
        return std::nullopt;
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < size && (text[at] == '+' || text[at] == '-'))
            ++at;
        const std::size_t exponentStart = at;
        while (at < size && text[at] >= '0' && text[at] <= '9')
            ++at;
        // An exponent mark needs at least one digit: "1e" and "1e+" are refused.
        if (at == exponentStart)
            return std::nullopt;
    }
    if (at != size)
        return std::nullopt;
    double result = 0;
    // from_chars takes no leading '+' and ignores the locale, unlike strtod.
    const auto [end, error] = std::from_chars(text.data() + numberStart, text.data() + size, result);
    // A well-formed text can still be too large for a double: "1e999" fails here.
    if (error != std::errc() || end != text.data() + size || !std::isfinite(result))
        return std::nullopt;
    // At least one digit was found, so the text has a first character to test.
    return text[0] == '-' ? -result : result;
}

double decimalText(const json::value* value)
{
    if (!value)
        return 0.0;
    if (!value->is_string())
        fail("a decimal number as text", *value);
    const json::string& text = value->get_string();
    const std::optional<double> parsed = parseDecimalText(std::string_view(text.data(), text.size()));
    // An empty text throws, unlike an absent value, which gives 0.0.
    if (!parsed)
        throw JsonConversionError(QStringLiteral("\"%1\" is not a decimal number")
                                      .arg(toQString(std::string_view(text.data(), text.size()))));
    return *parsed;
}

std::optional<QString> text(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail("text", *value);
    const json::string& s = value->get_string();
    return toQString(std::string_view(s.data(), s.size()));
}

std::optional<QString> requiredText(const json::value* value)
{
    // Checked first because text() would take a null pointer as an empty field.
    if (!value)
        throw JsonConversionError(QStringLiteral("is required"));
    return text(value);
}

std::optional<bool> boolean(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_bool())
        fail("a bool", *value);
    return value->get_bool();
}

std::optional<QStringList> textList(const json::value* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        fail("a list of text", *value);
    const json::array& array = value->get_array();
    QStringList list;
    list.reserve(qsizetype(array.size()));
    for (const json::value& element : array) {
        // A JSON null inside the list fails as well; one bad element rejects the whole list.
        if (!element.is_string())
            fail("a list of text", element);
        list.append(toQString(std::string_view(element.get_string().data(), element.get_string().size())));
    }
    return list;
}

namespace {

// A date text read in place: a short ASCII text is widened on the stack, anything else converted.
class DateText
{
public:
    explicit DateText(const json::string& text)
    {
        const std::size_t size = text.size();
        // A text over 64 bytes skips the loop and is converted. The loop also stops at the first
        // byte outside ASCII, and what it has written by then is ignored.
        bool ascii = size <= m_buffer.size();
        for (std::size_t i = 0; ascii && i < size; ++i) {
            const auto c = static_cast<unsigned char>(text.data()[i]);
            ascii = c < 0x80;
            m_buffer[i] = char16_t(c);
        }
        if (ascii) {
            m_view = QStringView(m_buffer.data(), qsizetype(size));
        } else {
            m_converted = toQString(std::string_view(text.data(), size));
            m_view = m_converted;
        }
    }
    // The view points into this object's own buffer or string, so it must not outlive the object,
    // and a copied object would still view the original's buffer.
    QStringView view() const { return m_view; }

private:
    std::array<char16_t, 64> m_buffer;
    QString m_converted;
    QStringView m_view;
};

} // namespace

QDateTime httpDate(const json::value* value)
{
    if (!value)
        return {};
    if (!value->is_string())
        fail("text", *value);
    // The temporary lives until the end of the full expression, so the view stays valid throughout
    // parseDate.
    return parseDate(DateText(value->get_string()).view());
}

QDateTime isoDate(const json::value* value)
{
    if (!value)
        return {};
    if (!value->is_string())
        fail("text", *value);
    // Kept in a named variable because the error message reads the view again after parsing.
    const DateText date(value->get_string());
    std::optional<QDateTime> parsed = parseIsoDate(date.view());
    if (!parsed)
        throw JsonConversionError(QStringLiteral("\"%1\" is not an ISO 8601 date").arg(date.view()));
    return *parsed;
}

} // namespace JsonIn
