#pragma once

#include <QDateTime>

// Local date-times from milliseconds since the epoch, equal in every respect (spec, offset, daylight
// status, the very same value) to QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), without a
// time-zone conversion for each. That conversion costs microseconds (the C library reads the zone
// anew for every instant past its last transition), and a box's records hold millions of dates.
namespace LocalTimes {

QDateTime fromMSecsSinceEpoch(qint64 ms);
// The same for a wall-clock date and time: equal in every respect to QDateTime(date, time,
// Qt::LocalTime), without the C library's conversion (and its lock) for each.
QDateTime fromDateAndTime(const QDate& date, const QTime& time);

} // namespace LocalTimes
