/*
 * Turns keys and values into the text of form bodies and query strings. FormFields gathers pairs
 * in the order they are added, the formValue overloads give numbers, flags and times a fixed
 * spelling, and encodeForm or encodeQuery joins the pairs. The two encodings differ: a form writes
 * a space as "+" and escapes whatever else is not unreserved, a query writes "%20" and leaves more
 * punctuation as it is.
 */
#include "backend/form_encoding.h"

#include <charconv>
#include <cmath>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Characters a query may hold as they are (RFC 3986 pchar, "/" and "?"), less those that would
// split a value or start an escape.
bool isQuerySafe(unsigned char c)
{
    if (isUnreserved(c))
        return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case ';':
    case ':':
    case '@':
    case '/':
    case '?':
        return true;
    // The space, "&", "=", "+", "#" and "%" end up here, as do the bytes of non-ASCII text.
    default:
        return false;
    }
}

void appendEscaped(QByteArray& out, unsigned char c)
{
    out.append('%');
    out.append(kHex[c >> 4]);
    out.append(kHex[c & 0x0F]);
}

} // namespace

FormFields& FormFields::add(const QString& key, const QString& value)
{
    // Appends without looking for the key, so duplicates are kept and encoded; value() finds the
    // first of them.
    m_pairs.append({key, value});
    return *this;
}

FormFields& FormFields::addOrNull(const QString& key, const std::optional<QString>& value)
{
    // A null QString counts as missing and is sent as the word "null", while an empty one is sent
    // as an empty value.
    return add(key, value && !value->isNull() ? *value : QStringLiteral("null"));
}

FormFields& FormFields::addIfSet(const QString& key, const std::optional<QString>& value)
{
    if (value && !value->isNull())
        add(key, *value);
    return *this;
}

bool FormFields::containsKey(const QString& key) const
{
    for (const auto& pair : m_pairs) {
        if (pair.first == key)
            return true;
    }
    return false;
}

QString FormFields::value(const QString& key) const
{
    for (const auto& pair : m_pairs) {
        if (pair.first == key)
            return pair.second;
    }
    return {};
}

QByteArray encodeFormComponent(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // A plain char may be negative, and its shifted value would then index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out.append(ch);
        else if (c == ' ')
            out.append('+');
        else
            appendEscaped(out, c);
    }
    return out;
}

QByteArray encodeForm(const FormFields& fields)
{
    QByteArray out;
    for (const auto& [key, value] : fields.pairs()) {
        if (!out.isEmpty())
            out.append('&');
        out.append(encodeFormComponent(key));
        out.append('=');
        out.append(encodeFormComponent(value));
    }
    return out;
}

// "a b/c&d" becomes "a%20b/c%26d" here and "a+b%2Fc%26d" in encodeFormComponent.
QByteArray encodeQueryValue(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isQuerySafe(c))
            out.append(ch);
        else
            appendEscaped(out, c);
    }
    return out;
}

QByteArray encodeQuery(const FormFields& query)
{
    QByteArray out;
    for (const auto& [key, value] : query.pairs()) {
        if (!out.isEmpty())
            out.append('&');
        out.append(encodeQueryValue(key));
        out.append('=');
        out.append(encodeQueryValue(value));
    }
    return out;
}

QString formValue(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain digits from 1e-6 up to just below 1e21, an exponent outside that. Zero is kept out of
    // the small range, so it becomes "0.0".
    const bool scientific = magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6);
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, scientific ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // to_chars writes at least two exponent digits: 1e-7 comes out as "1e-07" and is cut to
    // "1e-7".
    text.replace(QLatin1String("e-0"), QLatin1String("e-")).replace(QLatin1String("e+0"), QLatin1String("e+"));
    // Whole numbers keep a decimal part, so 5 becomes "5.0".
    if (!scientific && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString formValue(qint64 value)
{
    return QString::number(value);
}

QString formValue(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString formValue(const QDateTime& value)
{
    if (!value.isValid())
        return QStringLiteral("null");
    QString text = value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Just UTC values carry a zone mark; others are written in their own clock time without an
    // offset.
    if (value.timeSpec() == Qt::UTC)
        text += QLatin1Char('Z');
    return text;
}

QString sinceText(const QDateTime& value)
{
    // Leaves out the milliseconds and the zone mark. An invalid time gives empty text here, not
    // "null".
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
