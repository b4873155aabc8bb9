#pragma once

#include <QString>
#include <QtGlobal>
#include <compare>
#include <variant>

// A key in a box: an unsigned 32-bit integer, or an ASCII text of at most 255 characters.
// Integer keys sort before text keys.
class BoxKey
{
public:
    BoxKey()
        : m_key(quint32(0))
    {
    }
    BoxKey(quint32 key)
        : m_key(key)
    {
    }
    BoxKey(int key)
        : m_key(quint32(key))
    {
    }
    BoxKey(QString key)
        : m_key(std::move(key))
    {
    }
    BoxKey(const char* key)
        : m_key(QString::fromLatin1(key))
    {
    }

    bool isInt() const { return m_key.index() == 0; }
    bool isText() const { return m_key.index() == 1; }
    quint32 toInt() const { return std::get<quint32>(m_key); }
    const QString& toText() const { return std::get<QString>(m_key); }
    QString toString() const { return isInt() ? QString::number(toInt()) : toText(); }

    // A text key must be ASCII and fit its one-byte length.
    bool isValid() const;

    bool operator==(const BoxKey& other) const = default;
    std::strong_ordering operator<=>(const BoxKey& other) const;

private:
    std::variant<quint32, QString> m_key;
};
