/*
 * Turns raw bytes into HTTP requests and splits both form encodings into fields. takeRequest works
 * on a growing buffer: it reads the head, waits until the announced body has arrived, then cuts
 * the request off the front, so bytes of a following request stay in place. It uses decodeForm for
 * the query, while decodeMultipart is a separate step over a body and its content type. An empty
 * result from takeRequest means malformed input if the error is set, and otherwise that more bytes
 * are needed.
 */
#include "http_message.h"

#include <QRegularExpression>

namespace {

// Applied only while the blank line that ends the head has not been found.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

QString percentDecoded(QByteArray bytes, bool plusIsBlank)
{
    // Blanks go in before the escapes are decoded: "a+b%2Bc" becomes "a b+c", while the other
    // order would lose the escaped plus.
    if (plusIsBlank)
        bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QByteArray parameter(const QByteArray& header, const QByteArray& name)
{
    // The name must follow the start or a semicolon, so asking for "name" does not hit
    // "filename=". Group 2 is the text inside quotes, where semicolons are allowed; group 3 is an
    // unquoted value up to the next semicolon.
    const QRegularExpression pattern(
        QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|([^;]*))").arg(QString::fromLatin1(name)),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromUtf8(header));
    if (!match.hasMatch())
        return {};
    return (match.capturedStart(2) >= 0 ? match.captured(2) : match.captured(3).trimmed()).toUtf8();
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpRequest::queryValue(const QString& key) const
{
    for (const auto& [name, value] : query) {
        if (name == key)
            return value;
    }
    return {};
}

// The buffer changes only on success. The error is never cleared here, so pass a valid pointer to
// an empty string.
std::optional<HttpRequest> takeRequest(QByteArray& buffer, QString* error)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            *error = QStringLiteral("header too large");
        return std::nullopt;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        *error = QStringLiteral("bad request line");
        return std::nullopt;
    }
    HttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Zero is refused along with -1, since a header needs a name before its colon.
        if (colon <= 0) {
            *error = QStringLiteral("bad header line");
            return std::nullopt;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!request.header("Transfer-Encoding").isEmpty()) {
        *error = QStringLiteral("chunked bodies are not supported");
        return std::nullopt;
    }
    bool ok = true;
    const QByteArray lengthText = request.header("Content-Length");
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        *error = QStringLiteral("bad content length");
        return std::nullopt;
    }
    // Four is the length of the blank-line separator: with headerEnd at 40 and a length of 10, the
    // request is complete at 54 bytes. Until then the head is parsed again on each call.
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);

    const qsizetype question = request.target.indexOf('?');
    // The query is cut off before decoding, so an escaped %3F stays part of the path.
    request.path = percentDecoded(question < 0 ? request.target : request.target.left(question), false);
    if (question >= 0)
        request.query = decodeForm(request.target.mid(question + 1));
    return request;
}

TextPairs decodeForm(const QByteArray& encoded)
{
    TextPairs pairs;
    if (encoded.isEmpty())
        return pairs;
    // Splitting comes before decoding and uses the first "=", so "a=x%26y=z" is one pair, a and
    // "x&y=z".
    for (const QByteArray& item : encoded.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        pairs.append({percentDecoded(key, true), percentDecoded(value, true)});
    }
    return pairs;
}

std::optional<QList<MultipartPart>> decodeMultipart(const QByteArray& contentType, const QByteArray& body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const QByteArray boundary = parameter(contentType, "boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    QList<MultipartPart> parts;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break;
        if (body.mid(position, 2) == "\r\n")
            position += 2;
        // The line break before a delimiter belongs to the delimiter, not to the part's bytes. A
        // part with no delimiter after it fails the whole body.
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            return std::nullopt;
        const QByteArray chunk = body.mid(position, next - position);
        const qsizetype headerEnd = chunk.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        MultipartPart part;
        for (const QByteArray& line : chunk.left(headerEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(parameter(value, "name"));
                part.fileName = QString::fromUtf8(parameter(value, "filename"));
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.bytes = chunk.mid(headerEnd + 4);
        parts.append(part);
        // Skips just the line break, so the loop resumes on the delimiter itself.
        position = next + 2;
    }
    return parts;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Time-out";
    default:
        return "Status";
    }
}
