#pragma once

#include <QString>
#include <stdexcept>

// A backend JSON value that a record reader cannot take: a value of the wrong kind, a decimal text
// that is not a number, a required key that is missing. No record is built.
class JsonConversionError : public std::runtime_error
{
public:
    explicit JsonConversionError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }

    const QString& message() const { return m_message; }

private:
    QString m_message;
};
