/*
 * Holds one field's value in a variant, where the active alternative alone says which kind it is.
 * The constructors choose that alternative from the C++ type passed in, kind() turns it into the
 * stored tag, and the accessors hand out the content. A list holds further values of the same
 * type, so values can nest.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <variant>
#include <vector>

// The value kinds a record field can hold, with the tag byte each is stored under.
enum class ValueKind : quint8 {
    Null = 0,
    Int = 1,
    Double = 2,
    Bool = 3,
    Text = 4,
    TextList = 9,
    List = 10,
    DateTime = 18,
};

QString valueKindName(ValueKind kind);

class StoreValue;
using ValueList = std::vector<StoreValue>;

// One tagged value as it is stored: an empty value, a number, a bool, a text, a list or a date-time.
class StoreValue
{
public:
    StoreValue() = default;
    StoreValue(std::nullptr_t) { }
    StoreValue(qint64 value)
        : m_value(value)
    { }
    // Without this overload a plain int would be ambiguous between the qint64, double and bool
    // constructors.
    StoreValue(int value)
        : m_value(qint64(value))
    { }
    StoreValue(double value)
        : m_value(value)
    { }
    StoreValue(bool value)
        : m_value(value)
    { }
    StoreValue(QString value)
        : m_value(std::move(value))
    { }
    // Without this overload a string literal would become a bool, since a pointer converts to bool
    // ahead of QString.
    StoreValue(const char* value)
        : m_value(QString::fromUtf8(value))
    { }
    StoreValue(QStringList value)
        : m_value(std::move(value))
    { }
    StoreValue(ValueList value)
        : m_value(std::move(value))
    { }
    StoreValue(QDateTime value)
        : m_value(std::move(value))
    { }

    ValueKind kind() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    qint64 toInt() const { return std::get<qint64>(m_value); }
    double toDouble() const { return std::get<double>(m_value); }
    bool toBool() const { return std::get<bool>(m_value); }
    const QString& toText() const { return std::get<QString>(m_value); }
    const QStringList& toTextList() const { return std::get<QStringList>(m_value); }
    const ValueList& toList() const { return std::get<ValueList>(m_value); }
    const QDateTime& toDateTime() const { return std::get<QDateTime>(m_value); }

    QString& text() { return std::get<QString>(m_value); }
    QStringList& textList() { return std::get<QStringList>(m_value); }

    bool operator==(const StoreValue& other) const;

private:
    // The table in kind() is indexed by this order, so change both together. std::monostate comes
    // first to make a default-constructed value Null.
    std::variant<std::monostate, qint64, double, bool, QString, QStringList, ValueList, QDateTime> m_value;
};
