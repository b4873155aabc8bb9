/*
 * Downloads an image, checks it and keeps its bytes in memory under the address it was asked for.
 * A cached address returns at once; others must pass the address rule, the size cap, an HTTP 200
 * and a trial decode. Each failure gives nullopt with at most a debug line, so a document can be
 * made without its logo. Failures are not cached, so the next call tries again.
 */
#include "resources/pdfs/data/logo_fetcher.h"

#include "resources/utils/http_client.h"

#include <QHostAddress>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcLogo, "tuvane.pdfs.logo")

LogoFetcher::LogoFetcher()
    : LogoFetcher(Limits {})
{ }

LogoFetcher::LogoFetcher(Limits limits)
    : m_limits(limits)
{ }

LogoFetcher& LogoFetcher::shared()
{
    static LogoFetcher fetcher;
    return fetcher;
}

bool LogoFetcher::isAllowedAddress(const QString& address)
{
    // Strict mode rejects malformed addresses that QUrl would otherwise repair.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // QHostAddress is null for a host name, so plain http is left to "localhost" and literal
    // loopback addresses.
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

QCoro::Task<std::optional<QByteArray>> LogoFetcher::fetch(QString address)
{
    if (const auto cached = m_cache.constFind(address); cached != m_cache.constEnd())
        co_return *cached;
    if (!isAllowedAddress(address)) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: address not allowed");
        co_return std::nullopt;
    }
    QNetworkRequest request {QUrl(address)};
    request.setTransferTimeout(int(m_limits.transferTimeout.count()));
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = networkAccessManager().get(request);
    const qint64 cap = m_limits.maxBytes;
    // Shared with the handler so that the result can still be read after the abort.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap, tooLarge](qint64 received, qint64) {
        // Stops an oversized download while it is running, without relying on a length announced
        // by the server.
        if (received > cap && reply) {
            *tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.data()).waitForFinished();
    // The reply may have been destroyed during the wait; the QPointer is null then.
    if (!reply)
        co_return std::nullopt;
    // Every return below releases the reply. deleteLater waits for the event loop, because this
    // code may be running inside one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    // Tested before the error, because abort() also sets one and would hide the real cause.
    if (*tooLarge) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: larger than %1 bytes").arg(cap);
        co_return std::nullopt;
    }
    // Status 0 means no HTTP answer arrived, as with a timeout. A 404 is also an error to Qt but
    // has a status, so it goes on to the check below.
    if (reply->error() != QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: %1").arg(reply->errorString());
        co_return std::nullopt;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Failed to load image. Status code: %1").arg(status);
        co_return std::nullopt;
    }
    const QByteArray body = reply->readAll();
    // The size is checked again on the final body. The decoded image serves as a test and is
    // dropped; the original bytes are what is cached and returned.
    if (body.size() > cap || QImage::fromData(body).isNull()) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: not an image");
        co_return std::nullopt;
    }
    m_cache.insert(address, body);
    co_return body;
}
