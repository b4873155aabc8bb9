#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

// Loads pictures by address. A picture that cannot be had comes back as a null image.
class VImageFetcher
{
public:
    virtual ~VImageFetcher() = default;
    virtual QCoro::Task<QImage> fetch(QUrl url) = 0;

    // The fetcher the widgets use when they are given none; without one no picture is loaded.
    static void setDefault(std::shared_ptr<VImageFetcher> fetcher);
    static std::shared_ptr<VImageFetcher> defaultFetcher();
};

// Fetches over https (plain http only on loopback), with a transfer timeout.
class VNetworkImageFetcher : public VImageFetcher
{
public:
    explicit VNetworkImageFetcher(QNetworkAccessManager* network, int timeoutMs = 30000);
    QCoro::Task<QImage> fetch(QUrl url) override;

    static bool isAllowed(const QUrl& url);

private:
    QNetworkAccessManager* m_network;
    int m_timeoutMs;
};
