#pragma once

// The backend's JSON kinds applied to records: form texts turned into them when a write is stored,
// and records given in any kinds (tests, the demo seed, an old data file) brought into them.

#include "resource_table.h"

#include <QDateTime>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

namespace record_shapes {

// "Wed, 16 Dec 2026 23:33:05 GMT", the figures of the given time.
QString httpDate(const QDateTime& at);
// "2026-12-16T23:33:05".
QString isoDate(const QDateTime& at);
QString dateText(JsonKind kind, const QDateTime& at);
// An HTTP date, an ISO 8601 text or a form's "2024-05-01 10:20:30[.123][Z]", as the wall-clock
// figures of the site's local time, held in a UTC QDateTime so that figures compare with figures.
// The backend writes local figures (under "GMT" too: the till reads every date by its figures, as
// local); only a form's final Z (a UTC time) is moved to the local figures.
std::optional<QDateTime> readDate(const QString& text);
// The date of a record's key, whatever form it was stored in.
std::optional<QDateTime> dateOf(const boost::json::object& record, const char* key);

// A form value ("null" for no value) in the key's kind; empty with `error` set when it does not
// fit the kind.
std::optional<boost::json::value> fromFormText(JsonKind kind, const QString& text, QString* error);
// A value already in JSON brought into the kind; empty when it cannot be.
std::optional<boost::json::value> converted(JsonKind kind, const boost::json::value& value);
// The record with every key the table knows in its kind (converted); values that do not convert
// are kept.
boost::json::object shaped(const ResourceRow& row, boost::json::object record);

// The text of any value: numbers in their shortest form, null as "null".
QString textOf(const boost::json::value& value);
QString textOf(const boost::json::object& record, const QString& key);
// A key that is present and not null.
bool hasValue(const boost::json::object& record, const char* key);

} // namespace record_shapes
