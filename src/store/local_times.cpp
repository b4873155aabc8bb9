#include "store/local_times.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

// A local QDateTime that Qt keeps inline is one 64-bit word: a status byte (bit 0 set: inline) and
// the local wall time in milliseconds above it. Within one day of one offset and daylight status,
// that word moves by the milliseconds alone, so two real conversions per day give every instant in
// it. A day is taken so only when a real conversion of its last millisecond gives exactly the word
// the first one predicts (no zone changes its offset twice in a day); any other day (a transition
// in it, a value Qt keeps outside the word) is converted instant by instant, as before.
static_assert(sizeof(QDateTime) == sizeof(quint64));

namespace {

constexpr qint64 dayMs = 24 * 3600 * 1000;
// Far past any date a shop stores, and far inside what a word holds.
constexpr qint64 farthestMs = qint64(1) << 50;

quint64 wordOf(const QDateTime& value)
{
    quint64 word;
    std::memcpy(&word, static_cast<const void*>(&value), sizeof word);
    return word;
}

bool isInline(quint64 word)
{
    return (word & 1) != 0;
}

struct Day
{
    qint64 day = std::numeric_limits<qint64>::min(); // none yet
    quint64 first = 0; // the word of the day's first millisecond; 0: convert each instant
};

struct Cache
{
    std::string zone; // TZ as the days were worked out
    bool zoneSet = false;
    // Where TZ was found in the environment then: while that entry stands, TZ is what it was, and
    // the environment need not be searched for every date (a search costs more than the date).
    char** environment = nullptr;
    std::ptrdiff_t entryAt = -1;
    const char* entry = nullptr;
    // Eleven years of days in a row before two share a slot.
    std::array<Day, 4096> days {};
    // The same for local days (by Julian day), for wall-clock times read from text.
    std::array<Day, 4096> wallDays {};

    // When TZ has changed since, every day is worked out again.
    void followZone()
    {
        if (entry && environment == environ && environ[entryAt] == entry)
            return;
        const char* tz = nullptr;
        entry = nullptr;
        for (std::ptrdiff_t i = 0; environ && environ[i]; ++i) {
            if (std::strncmp(environ[i], "TZ=", 3) == 0) {
                entry = environ[i];
                entryAt = i;
                tz = entry + 3;
                break;
            }
        }
        environment = environ;
        const bool set = tz != nullptr;
        if (set == zoneSet && (!set || zone == tz))
            return;
        zoneSet = set;
        zone = set ? tz : "";
        days = {};
        wallDays = {};
    }
};

bool inlineDefault()
{
    // A default QDateTime is inline: one to write a word into.
    static const bool isInlineByDefault = isInline(wordOf(QDateTime()));
    return isInlineByDefault;
}

} // namespace

QDateTime LocalTimes::fromMSecsSinceEpoch(qint64 ms)
{
    if (!inlineDefault() || ms <= -farthestMs || ms >= farthestMs)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    thread_local Cache cache;
    cache.followZone();
    const qint64 day = ms >= 0 ? ms / dayMs : -((-ms - 1) / dayMs) - 1;
    Day& slot = cache.days[std::size_t(quint64(day) % cache.days.size())];
    const qint64 start = day * dayMs;
    if (slot.day != day) {
        slot.day = day;
        slot.first = 0;
        const quint64 first = wordOf(QDateTime::fromMSecsSinceEpoch(start, Qt::LocalTime));
        const quint64 last = wordOf(QDateTime::fromMSecsSinceEpoch(start + dayMs - 1, Qt::LocalTime));
        if (isInline(first) && isInline(last) && last - first == quint64(dayMs - 1) << 8)
            slot.first = first;
    }
    if (slot.first == 0)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    const quint64 word = slot.first + (quint64(ms - start) << 8);
    QDateTime value;
    std::memcpy(static_cast<void*>(&value), &word, sizeof word);
    return value;
}

QDateTime LocalTimes::fromDateAndTime(const QDate& date, const QTime& time)
{
    if (!inlineDefault() || !date.isValid() || !time.isValid() || date.year() < 1900 || date.year() > 9999)
        return QDateTime(date, time, Qt::LocalTime);
    thread_local Cache cache;
    cache.followZone();
    const qint64 day = date.toJulianDay();
    Day& slot = cache.wallDays[std::size_t(quint64(day) % cache.wallDays.size())];
    if (slot.day != day) {
        slot.day = day;
        slot.first = 0;
        // A day is taken whole only when the offset is the same from a day before it to a day after
        // it (no zone changes its offset twice in a day): no gap or repeated hour reaches into it,
        // whichever way its transitions shift the clock. Its words then step by the milliseconds.
        const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
        const QDateTime end(date, QTime(23, 59, 59, 999), Qt::LocalTime);
        bool steady = start.isValid() && end.isValid();
        if (steady) {
            const qint64 at = start.toMSecsSinceEpoch();
            const int offset = start.offsetFromUtc();
            for (const qint64 near : {at - dayMs, at + dayMs - 1, at + 2 * dayMs})
                steady = steady && QDateTime::fromMSecsSinceEpoch(near, Qt::LocalTime).offsetFromUtc() == offset;
        }
        const quint64 first = wordOf(start);
        const quint64 last = wordOf(end);
        if (steady && isInline(first) && isInline(last) && last - first == quint64(dayMs - 1) << 8)
            slot.first = first;
    }
    if (slot.first == 0)
        return QDateTime(date, time, Qt::LocalTime);
    const quint64 word = slot.first + (quint64(time.msecsSinceStartOfDay()) << 8);
    QDateTime value;
    std::memcpy(static_cast<void*>(&value), &word, sizeof word);
    return value;
}
