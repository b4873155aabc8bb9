#include "record_shapes.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace json = boost::json;

namespace record_shapes {

namespace {

// The largest whole numbers a double holds exactly, well inside an integer column: past them a
// number under an integer key is refused, never cast into some other number.
constexpr double kLargestWhole = 9.0e15;

// `value` as the whole number it is; none for a fraction or a number past the exact ones (1e300).
std::optional<qint64> exactWhole(double value)
{
    if (value != std::trunc(value) || std::fabs(value) > kLargestWhole)
        return std::nullopt;
    return qint64(value);
}

QString fromUtf8(json::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Money as the backend's decimal columns give it: two places unless the value needs more.
QString decimalText(double value)
{
    const double cents = value * 100;
    if (std::fabs(cents - std::round(cents)) < 1e-6 && std::fabs(value) < 1e13)
        return QString::number(value, 'f', 2);
    return shortest(value);
}

std::optional<double> numberOf(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> wholeNumberOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("true"))
        return 1;
    if (trimmed == QLatin1String("false"))
        return 0;
    const std::optional<double> value = numberOf(trimmed);
    return value ? exactWhole(*value) : std::nullopt;
}

std::optional<bool> boolOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("true") || trimmed == QLatin1String("1"))
        return true;
    if (trimmed == QLatin1String("false") || trimmed == QLatin1String("0"))
        return false;
    return std::nullopt;
}

json::array textListOf(const QString& text)
{
    json::array list;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        boost::system::error_code error;
        const QByteArray bytes = trimmed.toUtf8();
        const json::value parsed = json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), error);
        if (!error && parsed.is_array()) {
            for (const json::value& element : parsed.get_array())
                list.push_back(json::value(textOf(element).toStdString()));
            return list;
        }
    }
    for (const QString& part : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.push_back(json::value(part.trimmed().toStdString()));
    return list;
}

// Whether converted() gives the value back as it is, or cannot convert it (and so it is kept),
// told without converting it: nearly every value of a record that has its shapes already.
bool staysAsItIs(JsonKind kind, const json::value& value)
{
    if (value.is_null())
        return true;
    switch (kind) {
    case JsonKind::text:
        // A text is given back; anything else does not convert.
        return true;
    case JsonKind::integer:
        return value.is_int64() || value.is_uint64();
    case JsonKind::number:
        return value.is_number();
    case JsonKind::decimalText:
        // The text of a number is given back; another text does not convert.
        return value.is_string();
    case JsonKind::boolean:
        return value.is_bool();
    case JsonKind::textList:
        // Texts in ASCII are what textOf() makes of them.
        if (!value.is_array())
            return false;
        for (const json::value& element : value.get_array()) {
            if (!element.is_string())
                return false;
            for (const char c : element.get_string()) {
                if (static_cast<unsigned char>(c) >= 0x80)
                    return false;
            }
        }
        return true;
    case JsonKind::httpDate:
    case JsonKind::isoDate:
        return false;
    }
    return false;
}

const char* kindName(JsonKind kind)
{
    switch (kind) {
    case JsonKind::text:
        return "a text";
    case JsonKind::integer:
        return "a whole number";
    case JsonKind::number:
        return "a number";
    case JsonKind::decimalText:
        return "a decimal number";
    case JsonKind::boolean:
        return "true or false";
    case JsonKind::textList:
        return "a list";
    case JsonKind::httpDate:
    case JsonKind::isoDate:
        return "a date";
    }
    return "a value";
}

// A date text in the kind, or empty when it is not a date: what readDate() and dateText() make of
// it, which each text asks only once. A stand-in loads the same records again and again, and a
// date takes a parse and a format every time. A date is read in the local time zone (a time its
// clocks skip is moved), so the texts are kept for the zone they were read in.
std::optional<std::string> dateInKind(JsonKind kind, json::string_view text)
{
    struct Read
    {
        bool zoneGiven = false;
        std::string zone;
        std::array<std::unordered_map<std::string, std::optional<std::string>>, 2> byKind;
    };
    thread_local Read read;
    const char* zone = std::getenv("TZ");
    if (read.zoneGiven != (zone != nullptr) || (zone && read.zone != zone)) {
        read = Read {zone != nullptr, zone ? std::string(zone) : std::string(), {}};
    }
    auto& byText = read.byKind[kind == JsonKind::isoDate ? 1 : 0];
    if (byText.size() >= 100000)
        byText.clear();
    const auto [at, isNew] = byText.try_emplace(std::string(text.data(), text.size()));
    if (isNew) {
        if (const std::optional<QDateTime> date = readDate(fromUtf8(text)))
            at->second = dateText(kind, *date).toStdString();
    }
    return at->second;
}

} // namespace

std::optional<json::value> converted(JsonKind kind, const json::value& value)
{
    if (value.is_null())
        return json::value(nullptr);
    switch (kind) {
    case JsonKind::text:
        // A number under a text key stays a number: a test may want a record no reader accepts.
        if (value.is_string())
            return value;
        return std::nullopt;
    case JsonKind::integer:
        if (value.is_int64() || value.is_uint64())
            return value;
        if (value.is_double()) {
            if (const std::optional<qint64> whole = exactWhole(value.get_double()))
                return json::value(*whole);
        }
        if (value.is_bool())
            return json::value(value.get_bool() ? 1 : 0);
        if (value.is_string()) {
            if (const auto number = wholeNumberOf(fromUtf8(value.get_string())))
                return json::value(*number);
        }
        return std::nullopt;
    case JsonKind::number:
        if (value.is_number())
            return value;
        if (value.is_string()) {
            // A whole number comes back as the backend's numeric columns give it: without a fraction.
            if (const auto whole = wholeNumberOf(fromUtf8(value.get_string())))
                return json::value(*whole);
            if (const auto number = numberOf(fromUtf8(value.get_string())))
                return json::value(*number);
        }
        return std::nullopt;
    case JsonKind::decimalText:
        if (value.is_number())
            return json::value(decimalText(value.to_number<double>()).toStdString());
        if (value.is_string() && numberOf(fromUtf8(value.get_string())))
            return value;
        return std::nullopt;
    case JsonKind::boolean:
        if (value.is_bool())
            return value;
        if (value.is_number())
            return json::value(value.to_number<double>() != 0);
        if (value.is_string()) {
            if (const auto flag = boolOf(fromUtf8(value.get_string())))
                return json::value(*flag);
        }
        return std::nullopt;
    case JsonKind::textList:
        if (value.is_array()) {
            json::array list;
            for (const json::value& element : value.get_array())
                list.push_back(json::value(textOf(element).toStdString()));
            return json::value(std::move(list));
        }
        if (value.is_string())
            return json::value(textListOf(fromUtf8(value.get_string())));
        return std::nullopt;
    case JsonKind::httpDate:
    case JsonKind::isoDate:
        if (value.is_string()) {
            if (const std::optional<std::string> text = dateInKind(kind, value.get_string()))
                return json::value(*text);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QString httpDate(const QDateTime& at)
{
    return QLocale::c().toString(at, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

QString isoDate(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString dateText(JsonKind kind, const QDateTime& at)
{
    return kind == JsonKind::isoDate ? isoDate(at) : httpDate(at);
}

std::optional<QDateTime> readDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null"))
        return std::nullopt;
    const QTimeZone utc = QTimeZone::utc();
    // "Wed, 16 Dec 2026 23:33:05 GMT"
    const QStringList words = trimmed.split(QLatin1Char(' '));
    if (words.size() >= 5 && words[0].endsWith(QLatin1Char(','))) {
        QDateTime at
            = QLocale::c().toDateTime(words.mid(1, 4).join(QLatin1Char(' ')), QStringLiteral("dd MMM yyyy HH:mm:ss"));
        if (at.isValid()) {
            at.setTimeZone(utc);
            return at;
        }
        return std::nullopt;
    }
    // ISO 8601 or the form's text: the figures of a local time. A form's UTC time (a final Z) is
    // turned into the local time's figures first, as the till reads every date as local.
    QString figures = trimmed.left(23);
    figures.replace(QLatin1Char('T'), QLatin1Char(' '));
    const bool givenInUtc = trimmed.endsWith(QLatin1Char('Z'));
    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
             QStringLiteral("yyyy-MM-dd")}) {
        QDateTime at = QDateTime::fromString(figures.left(format.size()), format);
        if (at.isValid()) {
            if (givenInUtc) {
                at.setTimeZone(utc);
                const QDateTime local = at.toLocalTime();
                at = QDateTime(local.date(), local.time());
            }
            at.setTimeZone(utc);
            return at;
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> dateOf(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return readDate(fromUtf8(value->get_string()));
}

std::optional<json::value> fromFormText(JsonKind kind, const QString& text, QString* error)
{
    if (text == QLatin1String("null"))
        return json::value(nullptr);
    if (kind == JsonKind::text)
        return json::value(text.toStdString());
    if (text.trimmed().isEmpty())
        return json::value(nullptr);
    std::optional<json::value> value;
    switch (kind) {
    case JsonKind::textList:
        value = json::value(textListOf(text));
        break;
    default:
        value = converted(kind, json::value(text.toStdString()));
        break;
    }
    if (!value && error)
        *error = QStringLiteral("must be %1").arg(QLatin1String(kindName(kind)));
    return value;
}

json::object shaped(const ResourceRow& row, json::object record)
{
    for (auto& entry : record) {
        // Keys the table does not know (a password, a second-factor flag) stay as they are.
        const std::optional<JsonKind> kind = row.kindOf(std::string_view(entry.key().data(), entry.key().size()));
        if (!kind || staysAsItIs(*kind, entry.value()))
            continue;
        if (auto value = converted(*kind, entry.value()))
            entry.value() = std::move(*value);
    }
    return record;
}

QString textOf(const json::value& value)
{
    switch (value.kind()) {
    case json::kind::string:
        return fromUtf8(value.get_string());
    case json::kind::int64:
        return QString::number(value.get_int64());
    case json::kind::uint64:
        return QString::number(value.get_uint64());
    case json::kind::double_:
        return shortest(value.get_double());
    case json::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QStringLiteral("null");
    }
}

QString textOf(const json::object& record, const QString& key)
{
    const json::value* value = record.if_contains(key.toStdString());
    return value ? textOf(*value) : QString();
}

bool hasValue(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    return value && !value->is_null();
}

} // namespace record_shapes
