/*
 * Reads the two date forms into QDateTime values and writes the ISO form back. Both parsers cut
 * the text into views, take numbers from fixed positions with digitsAt and leave the clock part to
 * parseTime. Its result goes through combine, which makes a UTC value when a zone was given and
 * otherwise a local one through localDateTime. Failure travels up as -1, then nullopt, and
 * parseDate turns it into a null QDateTime at the end.
 */
#include "models/record_dates.h"

#include "store/local_times.h"

#include <QList>
#include <QStringView>
#include <array>

namespace {

// ASCII only, unlike QChar::isDigit, which also takes the digits of other scripts; subtracting '0'
// from those would give nonsense.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Exactly `count` ASCII digits at `at`, as a number; -1 when they are not there.
int digitsAt(QStringView text, qsizetype at, int count)
{
    // Lets callers ask for a position past the end of a short text and get -1 instead of reading
    // out of range.
    if (at < 0 || at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// offsetSeconds counts only when hasZone is set; a plain "Z" sets hasZone and leaves the offset at
// 0.
struct ParsedTime
{
    QTime time;
    bool hasZone = false;
    int offsetSeconds = 0;
};

// HH:mm, HH:mm:ss or HH:mm:ss.fraction, then an optional "Z", "+HH:MM", "+HHMM" or "+HH".
std::optional<ParsedTime> parseTime(QStringView text)
{
    const int hour = digitsAt(text, 0, 2);
    // The length is tested before text[2] is read, and it covers the minutes as well.
    if (hour < 0 || text.size() < 5 || text[2] != QLatin1Char(':'))
        return std::nullopt;
    const int minute = digitsAt(text, 3, 2);
    if (minute < 0)
        return std::nullopt;
    qsizetype at = 5;
    int second = 0;
    int msec = 0;
    // Without seconds, at stays at 5, so "07:28Z" goes straight on to the zone.
    if (at < text.size() && text[at] == QLatin1Char(':')) {
        second = digitsAt(text, at + 1, 2);
        if (second < 0)
            return std::nullopt;
        at += 3;
        if (at < text.size() && (text[at] == QLatin1Char('.') || text[at] == QLatin1Char(','))) {
            ++at;
            const qsizetype start = at;
            // The weight of the next digit: 100, 10, 1, then 0. ".5" gives 500 and ".1239" gives
            // 100 + 20 + 3 + 0 = 123. Later digits are still consumed, so that the zone is looked
            // for after them.
            int scale = 100;
            while (at < text.size() && isDigit(text[at])) {
                // Below a millisecond is dropped: a QDateTime holds no more.
                msec += (text[at].unicode() - '0') * scale;
                scale /= 10;
                ++at;
            }
            // A point or comma with no digit after it is refused.
            if (at == start)
                return std::nullopt;
        }
    }
    ParsedTime parsed;
    // Whatever is left must be a complete zone; any other trailing text fails the parse.
    if (at < text.size()) {
        const QChar c = text[at];
        if ((c == QLatin1Char('Z') || c == QLatin1Char('z')) && at + 1 == text.size()) {
            parsed.hasZone = true;
        } else if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
            const QStringView zone = text.mid(at + 1);
            int zoneHours = digitsAt(zone, 0, 2);
            int zoneMinutes = 0;
            // The length picks the form: 5 with a colon, 4 without, 2 for hours alone. Other
            // lengths are refused, and non-digits leave a -1 for the range check below.
            if (zone.size() == 5 && zone[2] == QLatin1Char(':'))
                zoneMinutes = digitsAt(zone, 3, 2);
            else if (zone.size() == 4)
                zoneMinutes = digitsAt(zone, 2, 2);
            else if (zone.size() != 2)
                return std::nullopt;
            if (zoneHours < 0 || zoneMinutes < 0 || zoneHours > 23 || zoneMinutes > 59)
                return std::nullopt;
            parsed.hasZone = true;
            // "+05:30" gives 19800 and "-0800" gives -28800.
            parsed.offsetSeconds = (zoneHours * 3600 + zoneMinutes * 60) * (c == QLatin1Char('-') ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    // digitsAt lets through values up to 99; hour 24 and second 60 are refused here.
    if (!QTime::isValid(hour, minute, second, msec))
        return std::nullopt;
    parsed.time = QTime(hour, minute, second, msec);
    return parsed;
}

std::optional<QDate> parseDay(QStringView text)
{
    // The exact length comes first, so that positions 4 and 7 can be read.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    // Also refuses days the calendar lacks, such as 2023-02-29.
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

// With a zone, the clock time is first taken as UTC and the offset then subtracted: 00:30 at
// +02:00 becomes 22:30 UTC on the day before.
QDateTime combine(const QDate& date, const ParsedTime& time)
{
    if (!time.hasZone)
        return localDateTime(date, time.time);
    QDateTime utc(date, time.time, Qt::UTC);
    return utc.addSecs(-time.offsetSeconds);
}

// The match is exact, including case.
int monthNumber(QStringView name)
{
    static const std::array<const char16_t*, 12> names
        = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == QStringView(names[i]))
            return i + 1;
    }
    // An unknown month name reads as January.
    return 1;
}

// Fills the digits from the right, padding with zeros, and moves out past them: 7 in width 2 gives
// "07". The value must not be negative, and digits beyond the width are lost.
void appendNumber(char16_t*& out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

QDateTime localDateTime(const QDate& date, const QTime& time)
{
    QDateTime local = LocalTimes::fromDateAndTime(date, time);
    if (local.isValid())
        return local;
    // Inside a spring-forward gap: read the wall-clock time with the offset in force before the change.
    const qint64 wallMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // wallMs reads the wall clock as if it were UTC, so it can be hours away from the real
    // instant. Going back a full day (86,400,000 ms) still lands before the change.
    const int offsetBefore = QDateTime::fromMSecsSinceEpoch(wallMs - 86'400'000, Qt::LocalTime).offsetFromUtc();
    // With +1 h before the change and +2 h after, a skipped 02:30 becomes 01:30 UTC, which local
    // time shows as 03:30.
    return QDateTime::fromMSecsSinceEpoch(wallMs - qint64(offsetBefore) * 1000, Qt::LocalTime);
}

QDateTime parseDate(const QString& text)
{
    return parseDate(QStringView(text));
}

// Uses the pieces by position: day, month, year, time. The weekday is counted but not checked, and
// the loop stops after five pieces, so a "GMT" behind the time is never looked at. A doubled blank
// makes an empty piece and shifts the rest.
QDateTime parseDate(QStringView text)
{
    // The first five blank-separated pieces, empty ones counted, without a list.
    std::array<QStringView, 5> pieces;
    qsizetype count = 0;
    for (qsizetype start = 0; count < 5;) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '), start);
        pieces[std::size_t(count++)] = text.mid(start, blank < 0 ? -1 : blank - start);
        if (blank < 0)
            break;
        start = blank + 1;
    }
    if (count < 5)
        return {};
    const int year = digitsAt(pieces[3], 0, 4);
    const int day = digitsAt(pieces[1], 0, 2);
    // digitsAt checks only the leading digits, so the sizes are compared too; "2015x" fails.
    if (year < 0 || pieces[3].size() != 4 || day < 0 || pieces[1].size() != 2)
        return {};
    const int month = monthNumber(pieces[2]);
    if (!QDate::isValid(year, month, day))
        return {};
    const std::optional<ParsedTime> time = parseTime(pieces[4]);
    if (!time)
        return {};
    return combine(QDate(year, month, day), *time);
}

std::optional<QDateTime> parseIsoDate(const QString& text)
{
    return parseIsoDate(QStringView(text));
}

std::optional<QDateTime> parseIsoDate(QStringView view)
{
    // A shorter text gives a shorter view, which parseDay refuses; past this point the text has at
    // least 10 characters.
    const std::optional<QDate> date = parseDay(view.left(10));
    if (!date)
        return std::nullopt;
    // Midnight goes through localDateTime because some zones skip it when their clocks change.
    if (view.size() == 10)
        return localDateTime(*date, QTime(0, 0));
    if (view[10] != QLatin1Char('T') && view[10] != QLatin1Char(' '))
        return std::nullopt;
    const std::optional<ParsedTime> time = parseTime(view.mid(11));
    if (!time)
        return std::nullopt;
    return combine(*date, *time);
}

QString isoDateText(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    // Stands for every value that is not local time; those with an offset or a named zone are
    // converted to UTC first.
    const bool utc = value.timeSpec() != Qt::LocalTime;
    const QDateTime shown = utc && value.timeSpec() != Qt::UTC ? value.toUTC() : value;
    const QDate date = shown.date();
    const QTime time = shown.time();
    // appendNumber has four places for the year, so other years take Qt's own formatting.
    if (date.year() < 0 || date.year() > 9999)
        return shown.toString(Qt::ISODateWithMs);
    // The exact length, 23 characters plus one for "Z". The buffer starts uninitialised, so the
    // writes below must fill every position.
    QString text(utc ? 24 : 23, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    appendNumber(out, date.year(), 4);
    *out++ = u'-';
    appendNumber(out, date.month(), 2);
    *out++ = u'-';
    appendNumber(out, date.day(), 2);
    *out++ = u'T';
    appendNumber(out, time.hour(), 2);
    *out++ = u':';
    appendNumber(out, time.minute(), 2);
    *out++ = u':';
    appendNumber(out, time.second(), 2);
    *out++ = u'.';
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero and never written.
    appendNumber(out, time.msec(), 3);
    if (utc)
        *out++ = u'Z';
    return text;
}
