#pragma once

#include <QString>
#include <boost/json.hpp>

// A field of a record the stand-in holds, as text: a string as it stands, any other value as its
// JSON, absent or null as the empty text.
inline QString jsonText(const boost::json::object& record, const char* key)
{
    const auto* value = record.if_contains(key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromUtf8(value->as_string().c_str());
    return QString::fromStdString(boost::json::serialize(*value));
}
