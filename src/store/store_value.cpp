/*
 * Tells a value's kind from the alternative its variant holds, names kinds as text, and compares
 * two values by kind first and content second.
 */
#include "store/store_value.h"

QString valueKindName(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Null:
        return QStringLiteral("null");
    case ValueKind::Int:
        return QStringLiteral("int");
    case ValueKind::Double:
        return QStringLiteral("double");
    case ValueKind::Bool:
        return QStringLiteral("bool");
    case ValueKind::Text:
        return QStringLiteral("text");
    case ValueKind::TextList:
        return QStringLiteral("textList");
    case ValueKind::List:
        return QStringLiteral("list");
    case ValueKind::DateTime:
        return QStringLiteral("date");
    }
    // Reached only by a number cast to ValueKind that matches no enumerator, such as 5.
    return QStringLiteral("unknown");
}

ValueKind StoreValue::kind() const
{
    // Follows the order of the variant's alternatives, not the tag bytes: index 5 is the
    // QStringList, whose tag is 9.
    static constexpr ValueKind kinds[] = {ValueKind::Null, ValueKind::Int, ValueKind::Double, ValueKind::Bool,
        ValueKind::Text, ValueKind::TextList, ValueKind::List, ValueKind::DateTime};
    return kinds[m_value.index()];
}

bool StoreValue::operator==(const StoreValue& other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    // QDateTime's own == compares instants, so one moment given in UTC and in local time would
    // otherwise count as equal.
    if (kind() == ValueKind::DateTime)
        return toDateTime() == other.toDateTime() && toDateTime().timeSpec() == other.toDateTime().timeSpec();
    return m_value == other.m_value;
}
