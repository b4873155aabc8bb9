/*
 * Loads a picture over the network and decodes it, and holds the fetcher that widgets share by
 * default. `fetch` is a coroutine: it checks the address, waits for the reply, then waits for a
 * worker thread to decode the bytes. A refused address, a network error and unreadable data all
 * end in a null image.
 */
#include "components/v_image_fetcher.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
std::shared_ptr<VImageFetcher>& defaultSlot()
{
    static std::shared_ptr<VImageFetcher> fetcher;
    return fetcher;
}
} // namespace

void VImageFetcher::setDefault(std::shared_ptr<VImageFetcher> fetcher)
{
    defaultSlot() = std::move(fetcher);
}

std::shared_ptr<VImageFetcher> VImageFetcher::defaultFetcher()
{
    return defaultSlot();
}

VNetworkImageFetcher::VNetworkImageFetcher(QNetworkAccessManager* network, int timeoutMs)
    : m_network(network)
    , m_timeoutMs(timeoutMs)
{ }

bool VNetworkImageFetcher::isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}

QCoro::Task<QImage> VNetworkImageFetcher::fetch(QUrl url)
{
    if (!m_network || !isAllowed(url))
        co_return QImage();
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tuvane/2.0"));
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The caller of `get` owns the reply; held here, it is freed on each way out of the coroutine.
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError) {
        // The query and user info are left out because they can carry credentials that do not
        // belong in a log.
        qDebug().noquote() << "Picture not loaded:" << url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                           << reply->errorString();
        co_return QImage();
    }
    // Decoded off the event loop: a large picture never holds up the till.
    const QByteArray bytes = reply->readAll();
    co_return co_await QtConcurrent::run([bytes] { return QImage::fromData(bytes); });
}
