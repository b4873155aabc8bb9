#pragma once

#include <QList>
#include <QString>

// The currencies the card terminal can be set to, with their ISO 4217 numeric codes. Named apart from
// the Currency record, which is a different thing: nothing converts one into the other.
class CurrencyCode
{
public:
    enum Value { ZAR, NAM, BWP };

    constexpr CurrencyCode(Value value)
        : m_value(value)
    { }

    // In index order.
    static QList<CurrencyCode> values();

    Value value() const { return m_value; }
    int index() const { return int(m_value); }
    // "ZAR"
    QString name() const;
    // "710"; text, so that "072" keeps its leading zero.
    QString code() const;
    // "Currency.ZAR"
    QString toString() const;

    // The code of the value named exactly `name` (same case, no trimming), or ZAR's when none is.
    static QString codeFromName(const QString& name);

    bool operator==(const CurrencyCode&) const = default;

private:
    Value m_value;
};
