#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

// Date texts of the backend and of toJson. A null QDateTime is an empty date.

// The backend's HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT") as a local date-time with the same
// wall-clock time; the zone name is ignored. Null on any failure.
QDateTime parseDate(const QString& text);
QDateTime parseDate(QStringView text);

// An ISO 8601 date, optionally followed by a time after "T" or a blank, with optional fraction
// and an optional "Z" or numeric offset. A zone makes it UTC, none makes it local time.
// Nullopt when the text is not of that form.
std::optional<QDateTime> parseIsoDate(const QString& text);
std::optional<QDateTime> parseIsoDate(QStringView text);

// toJson's form: 2015-10-21T07:28:00.000, with "Z" only for UTC values.
QString isoDateText(const QDateTime& value);

// A local date-time for a wall-clock time. A time that a daylight-saving change skips is moved on by
// the length of the gap, as a clock would show it, instead of becoming invalid.
QDateTime localDateTime(const QDate& date, const QTime& time);
