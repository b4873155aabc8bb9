/*
 * Downloads logo images and remembers the outcome per address. fetch answers from the cache or
 * from an unexpired failure mark, and otherwise awaits download, which checks the address, limits
 * time and size, and returns the bytes only if they decode as an image. Whatever the reason for a
 * failure, download reports it as an empty optional, and fetch then records the address as failed.
 */
#include "output/pdfs/data/logo_fetcher.h"

#include "backend/http_client.h"

#include <QHostAddress>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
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
    // Created on the first call and kept until the program ends, so its cache and failure marks
    // last across documents.
    static LogoFetcher fetcher;
    return fetcher;
}

bool LogoFetcher::isAllowedAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

QCoro::Task<std::optional<QByteArray>> LogoFetcher::fetch(QString address)
{
    if (const auto cached = m_cache.constFind(address); cached != m_cache.constEnd())
        co_return *cached;
    if (const auto failed = m_failedUntil.constFind(address); failed != m_failedUntil.constEnd()) {
        if (!failed->hasExpired())
            co_return std::nullopt;
        // An expired mark is dropped so that the address is tried again; another failure below
        // sets a new one.
        m_failedUntil.remove(address);
    }
    const std::optional<QByteArray> logo = co_await download(address);
    if (logo)
        m_cache.insert(address, *logo);
    else
        m_failedUntil.insert(address, QDeadlineTimer(m_limits.failureMemory));
    co_return logo;
}

QCoro::Task<std::optional<QByteArray>> LogoFetcher::download(QString address)
{
    if (!isAllowedAddress(address)) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: address not allowed");
        co_return std::nullopt;
    }
    QNetworkRequest request {QUrl(address)};
    request.setTransferTimeout(int(m_limits.transferTimeout.count()));
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = networkAccessManager().get(request);
    // The transfer timeout restarts with every byte; this one does not.
    auto overall = std::make_shared<bool>(false);
    // The flag is shared because this call can still be pending when the coroutine has ended. With
    // the reply as context, deleting the reply also cancels the call.
    QTimer::singleShot(m_limits.transferTimeout, reply, [reply, overall] {
        if (reply && reply->isRunning()) {
            *overall = true;
            reply->abort();
        }
    });
    const qint64 cap = m_limits.maxBytes;
    auto tooLarge = std::make_shared<bool>(false);
    // Counts bytes as they arrive, so an oversized transfer is stopped midway. A body of exactly
    // `maxBytes` is still accepted.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap, tooLarge](qint64 received, qint64) {
        if (received > cap && reply) {
            *tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return std::nullopt;
    // The coroutine may be resumed from the reply's own finished signal, where deleting it
    // directly is not allowed; deleteLater waits for the event loop, on every return path below.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    // Both abort flags are tested before the error and status, since an aborted reply carries an
    // error as well and may already have a status of 200.
    if (*overall) {
        qCDebug(lcLogo).noquote()
            << QStringLiteral("Error fetching image: no answer within %1 ms").arg(m_limits.transferTimeout.count());
        co_return std::nullopt;
    }
    if (*tooLarge) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: larger than %1 bytes").arg(cap);
        co_return std::nullopt;
    }
    // Qt also reports HTTP failures such as 404 as errors. Only a reply with no HTTP status ends
    // here; the others go on to the status test.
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
    // Decoding serves only as a test; the bytes are returned as they were received.
    if (body.size() > cap || QImage::fromData(body).isNull()) {
        qCDebug(lcLogo).noquote() << QStringLiteral("Error fetching image: not an image");
        co_return std::nullopt;
    }
    co_return body;
}
