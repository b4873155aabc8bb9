#pragma once

#include <QString>
#include <stdexcept>

// A read or request that got an answer it cannot use. Its text form, what a caller logs or
// shows, is "Exception: <message>".
class HttpException : public std::runtime_error
{
public:
    explicit HttpException(const QString& message)
        : std::runtime_error(("Exception: " + message).toStdString())
        , m_message(message)
    { }
    const QString& message() const { return m_message; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
};

// A 200 reply whose body does not have the shape of the read (not JSON, no list, an element
// that is not an object).
class ResponseFormatError : public std::runtime_error
{
public:
    explicit ResponseFormatError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};
