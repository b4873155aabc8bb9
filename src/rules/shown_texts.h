#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The one way screens write a moment where no other form is asked for: the local time as
// year-month-day, " at ", hours:minutes:seconds ("2026-12-24 at 18:05:09"); empty for no time.
QString dateAtText(const QDateTime& at);
// The one way screens write a day: year-month-day ("2026-12-24"); empty for no day.
QString dayText(const QDate& day);
