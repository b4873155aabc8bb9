#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

using TextPairs = QList<QPair<QString, QString>>;

struct MultipartPart
{
    QString name;
    QString fileName; // empty for a text field
    QByteArray contentType;
    QByteArray bytes;
};

// One request as it came off the wire.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query, exactly as sent
    QString path; // decoded, without the query
    TextPairs query; // decoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QString queryValue(const QString& key) const;
};

// Takes one complete request off the front of the buffer, or nothing while it is incomplete.
// Malformed input sets `error`.
std::optional<HttpRequest> takeRequest(QByteArray& buffer, QString* error);

// "a=1&b=x+y" with "+" as blank and %XX escapes.
TextPairs decodeForm(const QByteArray& encoded);
// multipart/form-data by the boundary of the content type; nothing when it is not one.
std::optional<QList<MultipartPart>> decodeMultipart(const QByteArray& contentType, const QByteArray& body);

QByteArray reasonPhrase(int status);
