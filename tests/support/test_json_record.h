/*
 * Builds a shared record from a JSON object, throwing when guid is missing or not a text, while
 * such a name only leaves its field empty.
 */
#pragma once

// A small record with a JSON reader, for the generic list reads.

#include "models/json_conversion.h"

#include <QString>
#include <boost/json/object.hpp>
#include <memory>

struct TestJsonRecord
{
    QString guid;
    QString name;

    static std::shared_ptr<TestJsonRecord> fromJson(const boost::json::object& json)
    {
        const auto* guid = json.if_contains("guid");
        if (!guid || !guid->is_string())
            throw JsonConversionError(QStringLiteral("guid is not a text"));
        auto record = std::make_shared<TestJsonRecord>();
        // The length is passed along, so a zero byte inside the text does not cut it short.
        record->guid = QString::fromUtf8(guid->get_string().data(), qsizetype(guid->get_string().size()));
        if (const auto* name = json.if_contains("name"); name && name->is_string())
            record->name = QString::fromUtf8(name->get_string().data(), qsizetype(name->get_string().size()));
        return record;
    }
};
