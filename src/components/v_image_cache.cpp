#include "components/v_image_cache.h"

#include "components/v_image_fetcher.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <utility>
#include <vector>

namespace {

struct ImageCacheWaiter
{
    QPointer<QObject> receiver;
    std::function<void()> loaded;
};

struct ImageCacheEntry
{
    bool done = false;
    QImage picture;
    std::vector<ImageCacheWaiter> waiters;
};

QHash<QString, ImageCacheEntry>& imageCacheEntries()
{
    static QHash<QString, ImageCacheEntry> all;
    return all;
}

// Bumped by clear(), so that an answer to a forgotten request is dropped.
int& imageCacheGeneration()
{
    static int value = 0;
    return value;
}

} // namespace

namespace VImageCache {

QImage find(const QString& address)
{
    const auto it = imageCacheEntries().constFind(address);
    return it != imageCacheEntries().constEnd() && it->done ? it->picture : QImage();
}

void request(const QString& address, QObject* receiver, std::function<void()> loaded)
{
    if (address.isEmpty())
        return;
    auto it = imageCacheEntries().find(address);
    if (it != imageCacheEntries().end()) {
        if (!it->done && receiver)
            it->waiters.push_back({receiver, std::move(loaded)});
        return;
    }
    const std::shared_ptr<VImageFetcher> fetcher = VImageFetcher::defaultFetcher();
    if (!fetcher)
        return;
    ImageCacheEntry& entry = imageCacheEntries()[address];
    if (receiver)
        entry.waiters.push_back({receiver, std::move(loaded)});
    const int asked = imageCacheGeneration();
    QCoro::connect(fetcher->fetch(QUrl(address)), qApp, [address, asked](const QImage& picture) {
        if (asked != imageCacheGeneration())
            return;
        auto found = imageCacheEntries().find(address);
        if (found == imageCacheEntries().end())
            return;
        found->done = true;
        found->picture = picture;
        const std::vector<ImageCacheWaiter> waiters = std::exchange(found->waiters, {});
        if (picture.isNull())
            return;
        for (const ImageCacheWaiter& waiter : waiters) {
            if (waiter.receiver && waiter.loaded)
                waiter.loaded();
        }
    });
}

void clear()
{
    imageCacheEntries().clear();
    ++imageCacheGeneration();
}

} // namespace VImageCache
