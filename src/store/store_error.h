#pragma once

#include <QString>
#include <stdexcept>

// Every failure of the store: unreadable bytes, a record in no box, a file that cannot be written.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

namespace StoreMessages {
inline const QString notEnoughBytes = QStringLiteral("Not enough bytes available.");
inline const QString notInABox = QStringLiteral("This object is currently not in a box.");
} // namespace StoreMessages
