#pragma once

#include "backend/form_encoding.h"
#include "platform/network_access.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <variant>

class QNetworkAccessManager;

struct HttpResponse
{
    int statusCode = 0;
    QByteArray body;
};

// The request never got an HTTP answer: refused, unreachable, TLS failure, dropped connection,
// timeout, or an address we do not send to. Its text names the address without its query.
class TransportError : public std::runtime_error
{
public:
    // notSent: no connection was made, so the backend cannot have seen the request. unknown: the
    // request may have reached the backend (a timeout, a connection lost while waiting).
    enum class Delivery { notSent, unknown };
    // Why the server's certificate was refused, when that is what stopped the request: none for
    // any other failure.
    enum class Certificate { none, expired, notYetValid, wrongName, untrusted, other };

    explicit TransportError(
        const QString& message, Delivery delivery = Delivery::unknown, Certificate certificate = Certificate::none)
        : std::runtime_error(message.toStdString())
        , m_delivery(delivery)
        , m_certificate(certificate)
    { }
    QString message() const { return QString::fromUtf8(what()); }
    Delivery delivery() const { return m_delivery; }
    Certificate certificate() const { return m_certificate; }

private:
    Delivery m_delivery;
    Certificate m_certificate;
};

// The reason of a refused certificate in the shop's words ("it has expired"), empty for none.
QString certificateRefusalText(TransportError::Certificate certificate);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
// A text body goes as it is; a form is sent form-encoded.
using HttpBody = std::variant<QByteArray, FormFields>;

struct FilePart
{
    QString fieldName;
    QByteArray bytes;
    QString fileName;
    QString contentType; // empty: application/octet-stream
};

struct MultipartRequest
{
    QUrl url;
    FormFields fields; // in this order, before the files
    QList<FilePart> files;
};

// Transfer timeouts: the health check must answer quickly, everything else gets longer.
struct RequestTimeouts
{
    std::chrono::milliseconds health {10'000};
    std::chrono::milliseconds other {30'000};
    // Reports are computed while the till waits; the screens say it may take minutes.
    std::chrono::milliseconds report {120'000};
};
RequestTimeouts requestTimeouts();
void setRequestTimeouts(RequestTimeouts timeouts);

// The client each writing service keeps. Every call waits for the whole reply and returns its
// status and body; a transport failure is raised as TransportError.
class PerformanceHttpClient
{
public:
    virtual ~PerformanceHttpClient() = default;

    // maxBodyBytes > 0 aborts a reply that grows past it (a TransportError).
    virtual QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}, qint64 maxBodyBytes = 0) = 0;
    virtual QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, HttpBody body) = 0;
    virtual QCoro::Task<HttpResponse> patch(QUrl url, HttpHeaders headers, HttpBody body) = 0;
    virtual QCoro::Task<HttpResponse> delete_(QUrl url, HttpHeaders headers, HttpBody body) = 0;
    virtual QCoro::Task<HttpResponse> multipartRequest(MultipartRequest request) = 0;
    // Streams a 200 reply's body into the file (written whole or not at all); any other reply's
    // body is returned as usual and the file is left alone.
    virtual QCoro::Task<HttpResponse> download(QUrl url, QString filePath) = 0;
};

// Whether a 3xx answer is followed (to an address no less safe) or handed to the caller as it is.
enum class RedirectMode { follow, manual };

class MobilePerformanceHttpClient : public PerformanceHttpClient
{
public:
    explicit MobilePerformanceHttpClient(RedirectMode redirects = RedirectMode::follow)
        : m_redirects(redirects)
    { }

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {}, qint64 maxBodyBytes = 0) override;
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, HttpBody body) override;
    QCoro::Task<HttpResponse> patch(QUrl url, HttpHeaders headers, HttpBody body) override;
    QCoro::Task<HttpResponse> delete_(QUrl url, HttpHeaders headers, HttpBody body) override;
    QCoro::Task<HttpResponse> multipartRequest(MultipartRequest request) override;
    QCoro::Task<HttpResponse> download(QUrl url, QString filePath) override;

private:
    RedirectMode m_redirects;
};

std::unique_ptr<PerformanceHttpClient> createPerformanceHttpClient(RedirectMode redirects = RedirectMode::follow);

// A GET with its own transfer time limit instead of the usual one (the report requests).
QCoro::Task<HttpResponse> getWithin(QUrl url, std::chrono::milliseconds timeout);

// The base address of the active flavour followed by the path and, when given, the query.
QUrl backendUrl(const QString& path, const FormFields& query = {});
