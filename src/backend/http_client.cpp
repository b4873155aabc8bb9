/*
 * Sends HTTP requests through the shared network access manager and turns each reply into an
 * HttpResponse or a TransportError. A request first passes checkAddress, then makeRequest sets its
 * timeout, redirect policy and headers. Writes go through send, and finish waits for the reply and
 * sorts answers from transport failures; the download and the streamed read do their own waiting
 * because they consume the body as it arrives. A 4xx or 5xx status is a normal response here, so
 * callers must look at statusCode. The timeouts are one shared value, read when a request is
 * built.
 */
#include "backend/http_client.h"
#include "backend/http_streamed.h"

#include "backend/backend_log.h"
#include "config/backend_config.h"
#include "platform/send_once_body.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslError>
#include <algorithm>
#include <cstring>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Read without a lock, so it has to be set and used from one thread.
RequestTimeouts s_timeouts;

struct ReplyDeleter
{
    // The waiting coroutine can be resumed from inside the reply's own finished signal. Deferring
    // the delete lets that signal return before the object goes.
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyHolder = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Refuses what must never be sent: other schemes, and (when the test runner asks for it) any
// host but loopback.
void checkAddress(const QUrl& url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        throw TransportError(QStringLiteral("Unsupported address: %1").arg(url.toString(QUrl::RemoveQuery)),
            TransportError::Delivery::notSent);
    // Only the integer 1 switches this on; an unset or non-numeric variable reads as 0.
    if (qEnvironmentVariableIntValue("TUVANE_LOOPBACK_ONLY") == 1 && !isLoopbackHost(url.host()))
        throw TransportError(QStringLiteral("Refused a non-loopback address: %1").arg(url.toString(QUrl::RemoveQuery)),
            TransportError::Delivery::notSent);
}

QNetworkRequest makeRequest(const QUrl& url, const HttpHeaders& headers, RedirectMode redirects = RedirectMode::follow)
{
    QNetworkRequest request(url);
    const bool isHealth = url.path().endsWith(QLatin1String("/health"));
    // With the defaults a path ending in "/health" gets 10 s and any other 30 s. Qt counts this as
    // time without any bytes moving, so a slow but steady transfer can last longer.
    request.setTransferTimeout(int((isHealth ? s_timeouts.health : s_timeouts.other).count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        redirects == RedirectMode::manual ? QNetworkRequest::ManualRedirectPolicy
                                          : QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// May change the request's headers, so it has to run before the request is handed to the manager.
QByteArray bodyBytes(QNetworkRequest& request, const HttpBody& body)
{
    if (const auto* text = std::get_if<QByteArray>(&body))
        return *text;
    // A form always says what it is; a caller's form content type gains the charset.
    const QByteArray given = request.rawHeader("Content-Type");
    // The comparison ignores case and outer blanks. A type that already carries a parameter does
    // not match and stays as the caller wrote it.
    if (given.isEmpty() || given.trimmed().toLower() == "application/x-www-form-urlencoded")
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    return encodeForm(std::get<FormFields>(body));
}

// An HTTP status came back unless the transfer itself failed (network or proxy layer). Qt also
// sets an error for 4xx and 5xx answers; those are answers, not transport errors.
bool hasHttpAnswer(QNetworkReply* reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    // Qt numbers network and proxy errors below ContentAccessDenied (201) and content, protocol
    // and server errors from there up. A 404 is error 203 and counts as an answer; a timeout is
    // error 5 and does not, even when the status line had already arrived.
    const int error = reply->error();
    return error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
}

QString transportErrorText(QNetworkReply* reply, const QUrl& url, bool tooLarge)
{
    // Has to come first: the abort for an oversized reply also leaves OperationCanceledError,
    // which the next test would report as a timeout.
    if (tooLarge)
        return QStringLiteral("Reply too large from %1").arg(url.toString(QUrl::RemoveQuery));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("Request timed out: %1").arg(url.toString(QUrl::RemoveQuery));
    return withoutQueries(reply->errorString(), url);
}

// Only failures that come before any connection prove the request never left; anything later
// (a timeout, a reset, a broken answer) may follow a request the backend has handled.
TransportError::Delivery deliveryOf(QNetworkReply* reply)
{
    // A cancelled request, whether by timeout or by the size cap, falls to unknown. Add a case
    // here only if the error cannot occur after the request was written.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return TransportError::Delivery::notSent;
    default:
        return TransportError::Delivery::unknown;
    }
}

// The most telling of the certificate errors a handshake met: a wrong clock or an expired
// certificate first, then a wrong name, then an authority the till does not trust.
TransportError::Certificate certificateOf(const QList<QSslError>& errors)
{
    using C = TransportError::Certificate;
    const auto has = [&](std::initializer_list<QSslError::SslError> kinds) {
        return std::any_of(errors.begin(), errors.end(),
            [&](const QSslError& e) { return std::find(kinds.begin(), kinds.end(), e.error()) != kinds.end(); });
    };
    // The tests run from most to least telling and the first match wins: a handshake that met both
    // HostNameMismatch and CertificateExpired is reported as expired.
    if (errors.isEmpty())
        return C::none;
    if (has({QSslError::CertificateExpired}))
        return C::expired;
    if (has({QSslError::CertificateNotYetValid}))
        return C::notYetValid;
    if (has({QSslError::HostNameMismatch}))
        return C::wrongName;
    if (has({QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
            QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
            QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted}))
        return C::untrusted;
    return C::other;
}

// Parameters are taken by value because they must live in the coroutine's frame while it is
// suspended; the reply is owned here until the end.
QCoro::Task<HttpResponse> finish(ReplyHolder reply, QUrl url, qint64 maxBodyBytes = 0)
{
    // Seen during the handshake, which runs once this waits: the errors are only ever read, the
    // certificate is never taken despite them.
    auto sslErrors = std::make_shared<QList<QSslError>>();
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
        [sslErrors](const QList<QSslError>& errors) { *sslErrors += errors; });
    // Shared rather than local: the reply is deleted later than this frame, so a late signal must
    // still find valid storage.
    auto tooLarge = std::make_shared<bool>(false);
    if (maxBodyBytes > 0) {
        QNetworkReply* raw = reply.get();
        QObject::connect(
            raw, &QNetworkReply::downloadProgress, raw, [raw, maxBodyBytes, tooLarge](qint64 received, qint64) {
                // The count is cumulative: with a cap of 1000, 1000 bytes pass and 1001 abort. The
                // flag is set before abort() because aborting can emit signals at once, and it
                // also prevents a second abort.
                if (received > maxBodyBytes && !*tooLarge) {
                    *tooLarge = true;
                    raw->abort();
                }
            });
    }
    // A finished reply does not emit finished again, so there is nothing to wait for.
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    if (*tooLarge || !hasHttpAnswer(reply.get())) {
        // Certificate errors are reported only when the handshake is what failed; any other
        // failure says none.
        const TransportError::Certificate certificate = reply->error() == QNetworkReply::SslHandshakeFailedError
            ? certificateOf(*sslErrors)
            : TransportError::Certificate::none;
        throw TransportError(transportErrorText(reply.get(), url, *tooLarge), deliveryOf(reply.get()), certificate);
    }
    HttpResponse response;
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    // A reply that arrived whole before its progress was seen is held to the same cap.
    if (maxBodyBytes > 0 && response.body.size() > maxBodyBytes)
        throw TransportError(transportErrorText(reply.get(), url, true));
    co_return response;
}

QCoro::Task<HttpResponse> send(
    QByteArray verb, QUrl url, HttpHeaders headers, HttpBody body, RedirectMode redirects = RedirectMode::follow)
{
    // This throws inside a coroutine, so the caller meets the error when awaiting the task, not at
    // the call.
    checkAddress(url);
    QNetworkRequest request = makeRequest(url, headers, redirects);
    const QByteArray bytes = bodyBytes(request, body);
    QNetworkReply* sent = nullptr;
    // Only a POST with a body is sent from a SendOnceBody device. PATCH, DELETE and an empty POST
    // pass their bytes directly.
    if (verb == "POST" && !bytes.isEmpty()) {
        auto* device = new SendOnceBody(bytes);
        sent = networkAccessManager().sendCustomRequest(request, verb, device);
        // Qt reads the device until the reply has finished, so it must live that long. The reply
        // exists only after the send, hence the parent is set afterwards and both are deleted
        // together.
        device->setParent(sent);
    } else {
        sent = networkAccessManager().sendCustomRequest(request, verb, bytes);
    }
    ReplyHolder reply(sent);
    co_return co_await finish(std::move(reply), url);
}

// Quotes a header parameter so that a file name cannot end the header or start another.
QByteArray quotedParameter(const QString& text)
{
    // For example, a"b.png becomes "a%22b.png" with its outer quotes, and line breaks are dropped.
    // Other characters stay as raw UTF-8.
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22").replace('\r', "").replace('\n', "");
    return '"' + bytes + '"';
}

} // namespace

QString certificateRefusalText(TransportError::Certificate certificate)
{
    using C = TransportError::Certificate;
    // There is no default case, so a compiler can warn when a new Certificate value has no text;
    // the return after the switch covers values outside the enum.
    switch (certificate) {
    case C::none:
        return {};
    case C::expired:
        return QStringLiteral("it has expired, or this till's date and time are wrong");
    case C::notYetValid:
        return QStringLiteral("it is not valid yet, or this till's date and time are wrong");
    case C::wrongName:
        return QStringLiteral("it was made out to another name than the server's");
    case C::untrusted:
        return QStringLiteral("it is not signed by an authority this till trusts");
    case C::other:
        return QStringLiteral("it did not pass the till's checks");
    }
    return {};
}

RequestTimeouts requestTimeouts()
{
    return s_timeouts;
}

void setRequestTimeouts(RequestTimeouts timeouts)
{
    // Requests already under way keep the timeout they were built with.
    s_timeouts = timeouts;
}

QCoro::Task<HttpResponse> MobilePerformanceHttpClient::get(QUrl url, HttpHeaders headers, qint64 maxBodyBytes)
{
    checkAddress(url);
    ReplyHolder reply(networkAccessManager().get(makeRequest(url, headers)));
    co_return co_await finish(std::move(reply), url, maxBodyBytes);
}

QCoro::Task<HttpResponse> MobilePerformanceHttpClient::post(QUrl url, HttpHeaders headers, HttpBody body)
{
    // Not a coroutine itself: the arguments are moved into the frame of send, whose task is
    // returned as it is.
    return send("POST", std::move(url), std::move(headers), std::move(body), m_redirects);
}

QCoro::Task<HttpResponse> MobilePerformanceHttpClient::patch(QUrl url, HttpHeaders headers, HttpBody body)
{
    return send("PATCH", std::move(url), std::move(headers), std::move(body), m_redirects);
}

QCoro::Task<HttpResponse> MobilePerformanceHttpClient::delete_(QUrl url, HttpHeaders headers, HttpBody body)
{
    return send("DELETE", std::move(url), std::move(headers), std::move(body), m_redirects);
}

QCoro::Task<HttpResponse> MobilePerformanceHttpClient::multipartRequest(MultipartRequest request)
{
    checkAddress(request.url);
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Parts go out in the order they are appended, so the fields keep their insertion order and
    // precede every file.
    for (const auto& [name, value] : request.fields.pairs()) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=" + quotedParameter(name));
        part.setBody(value.toUtf8());
        multipart->append(part);
    }
    for (const FilePart& file : request.files) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
            "form-data; name=" + quotedParameter(file.fieldName) + "; filename=" + quotedParameter(file.fileName));
        part.setRawHeader("Content-Type",
            file.contentType.isEmpty() ? QByteArray("application/octet-stream") : file.contentType.toUtf8());
        part.setBody(file.bytes);
        multipart->append(part);
    }
    // No Content-Type is given because Qt writes it itself, with the boundary it chose for this
    // multipart.
    ReplyHolder reply(networkAccessManager().post(makeRequest(request.url, {}), multipart));
    // The parts are read during the upload, so the multipart must live as long as the reply, which
    // now deletes it.
    multipart->setParent(reply.get());
    co_return co_await finish(std::move(reply), request.url);
}

QCoro::Task<HttpResponse> MobilePerformanceHttpClient::download(QUrl url, QString filePath)
{
    checkAddress(url);
    ReplyHolder reply(networkAccessManager().get(makeRequest(url, {})));
    QNetworkReply* raw = reply.get();
    // QSaveFile writes to a temporary file and replaces the target only on commit(). Leaving this
    // function by an exception drops the temporary and keeps any earlier file.
    auto file = std::make_shared<QSaveFile>(filePath);
    auto writeFailed = std::make_shared<bool>(false);
    auto isOk = [raw] { return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200; };
    auto drain = [raw, file, writeFailed, isOk] {
        // A body with another status is left unread in the reply, so that it can be returned whole
        // below.
        if (!isOk() || *writeFailed)
            return;
        // The file is opened at the first data of a 200 reply, so other answers never touch the
        // disk.
        if ((!file->isOpen() && !file->open(QIODevice::WriteOnly)) || file->write(raw->readAll()) < 0) {
            *writeFailed = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    // Checked before the reply's own error, because the abort in drain would otherwise be reported
    // as a timeout.
    if (*writeFailed)
        throw TransportError(QStringLiteral("Could not write %1: %2").arg(filePath, file->errorString()));
    // A connection lost in mid-body ends here although the status was 200, so a partial file is
    // never committed.
    if (!hasHttpAnswer(raw))
        throw TransportError(transportErrorText(raw, url, false));
    HttpResponse response;
    response.statusCode = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.statusCode != 200) {
        response.body = raw->readAll();
        co_return response;
    }
    // Takes what arrived after the last readyRead. With an empty body it still opens the file and
    // writes 0 bytes, so the commit leaves an empty file.
    drain();
    if (*writeFailed || (!file->isOpen() && !file->open(QIODevice::WriteOnly)) || !file->commit())
        throw TransportError(QStringLiteral("Could not write %1: %2").arg(filePath, file->errorString()));
    co_return response;
}

QCoro::Task<HttpResponse> getWithin(QUrl url, std::chrono::milliseconds timeout)
{
    checkAddress(url);
    QNetworkRequest request = makeRequest(url, {});
    // Replaces the limit makeRequest has just set, even for a health path.
    request.setTransferTimeout(int(timeout.count()));
    ReplyHolder reply(networkAccessManager().get(request));
    co_return co_await finish(std::move(reply), url);
}

QCoro::Task<HttpResponse> getWithinStreamed(
    QUrl url, std::chrono::milliseconds timeout, std::function<void(QByteArray)> sink)
{
    checkAddress(url);
    QNetworkRequest request = makeRequest(url, {});
    request.setTransferTimeout(int(timeout.count()));
    ReplyHolder reply(networkAccessManager().get(request));
    QNetworkReply* raw = reply.get();
    // Only 200 data goes to the sink, and never an empty chunk; an error body stays in the reply
    // for the caller.
    auto drain = [raw, sink] {
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 && raw->bytesAvailable() > 0)
            sink(raw->readAll());
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    // Nothing more reaches the sink once the caller has its answer.
    QObject::disconnect(raw, &QNetworkReply::readyRead, nullptr, nullptr);
    // The sink may already have received chunks by now, so after this error the caller must treat
    // them as incomplete.
    if (!hasHttpAnswer(raw))
        throw TransportError(transportErrorText(raw, url, false), deliveryOf(raw));
    HttpResponse response;
    response.statusCode = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.statusCode != 200) {
        response.body = raw->readAll();
        co_return response;
    }
    // Hands over the remaining bytes directly, as the signal is disconnected. The returned body
    // stays empty for a 200.
    drain();
    co_return response;
}

std::unique_ptr<PerformanceHttpClient> createPerformanceHttpClient(RedirectMode redirects)
{
    return std::make_unique<MobilePerformanceHttpClient>(redirects);
}

QUrl backendUrl(const QString& path, const FormFields& query)
{
    // Base and path are joined as they are: no slash is added and the path is not encoded. A query
    // of a = "b c" adds "?a=b%20c".
    QByteArray address = backendBaseUrl().toUtf8() + path.toUtf8();
    if (!query.isEmpty())
        address += '?' + encodeQuery(query);
    // Strict parsing gives an invalid URL for a malformed address, which checkAddress then refuses
    // as notSent.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}
