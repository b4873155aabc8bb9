#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <boost/json.hpp>
#include <optional>

#include "models/maybe.h"

// Small helpers the record tests share.

inline boost::json::object parseObject(const char* text)
{
    return boost::json::parse(text).as_object();
}

inline boost::json::object parseObject(const QString& text)
{
    return boost::json::parse(text.toStdString()).as_object();
}

// The keys of a JSON object, in their order.
inline QStringList keysOf(const boost::json::object& object)
{
    QStringList keys;
    for (const auto& member : object)
        keys.append(QString::fromUtf8(member.key().data(), qsizetype(member.key().size())));
    return keys;
}

// An optional field as text for QCOMPARE: "empty" or its value.
template<class V> QString shown(const std::optional<V>& value)
{
    return value ? QVariant::fromValue(*value).toString() : QStringLiteral("empty");
}
template<class V, class S> QString shown(const Maybe<V, S>& value)
{
    return shown(std::optional<V>(value));
}
