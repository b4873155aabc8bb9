#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Ordered text pairs: a form body or a query. Keys keep their insertion order on the wire.
class FormFields
{
public:
    FormFields() = default;
    FormFields(std::initializer_list<QPair<QString, QString>> pairs)
        : m_pairs(pairs)
    { }

    FormFields& add(const QString& key, const QString& value);
    // For services that send a fixed key list: a missing value travels as "null".
    FormFields& addOrNull(const QString& key, const std::optional<QString>& value);
    // For services that send only the fields that have a value.
    FormFields& addIfSet(const QString& key, const std::optional<QString>& value);

    const QList<QPair<QString, QString>>& pairs() const { return m_pairs; }
    bool isEmpty() const { return m_pairs.isEmpty(); }
    bool containsKey(const QString& key) const;
    QString value(const QString& key) const;

private:
    QList<QPair<QString, QString>> m_pairs;
};

// application/x-www-form-urlencoded: unreserved bytes kept, blank as "+", every other UTF-8 byte
// as upper-case %XX.
QByteArray encodeFormComponent(const QString& text);
QByteArray encodeForm(const FormFields& fields);

// A value placed in a query: what a URI query may hold stays, the blank is %20, and "&", "=", "#",
// "+" and "%" are encoded so that a value never changes the query's shape.
QByteArray encodeQueryValue(const QString& text);
// "key=value&key=value" with the values encoded as above (keys are ours, plain words).
QByteArray encodeQuery(const FormFields& query);

// How values are written into forms.
QString formValue(double value); // shortest text that reads back the same, "10.0" for ten
QString formValue(qint64 value);
inline QString formValue(int value)
{
    return formValue(qint64(value));
}
QString formValue(bool value);
// "2024-05-01 10:20:30.123", with a final "Z" for a UTC time.
QString formValue(const QDateTime& value);
// The 19-character form of change reads: "2024-05-01 10:20:30".
QString sinceText(const QDateTime& value);
