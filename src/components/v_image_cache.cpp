/*
 * Keeps one entry per address, shared by the widgets that ask for it. `request` makes the entry
 * and starts the fetch, later requests join its waiters, and the answer fills it in and calls
 * them; `find` only reads. The maps are plain statics without a lock, so calls belong on the
 * application's thread, where answers also arrive.
 */
#include "components/v_image_cache.h"

#include "components/v_image_fetcher.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <utility>
#include <vector>

namespace {

struct Waiter
{
    QPointer<QObject> receiver;
    std::function<void()> loaded;
};

struct Entry
{
    // Done with a null picture means the fetch failed; the entry stays, which is what stops a
    // second try.
    bool done = false;
    QImage picture;
    std::vector<Waiter> waiters;
};

QHash<QString, Entry>& entries()
{
    static QHash<QString, Entry> all;
    return all;
}

// Bumped by clear(), so that an answer to a forgotten request is dropped.
int& generation()
{
    static int value = 0;
    return value;
}

} // namespace

namespace VImageCache {

QImage find(const QString& address)
{
    const auto it = entries().constFind(address);
    return it != entries().constEnd() && it->done ? it->picture : QImage();
}

void request(const QString& address, QObject* receiver, std::function<void()> loaded)
{
    if (address.isEmpty())
        return;
    auto it = entries().find(address);
    if (it != entries().end()) {
        if (!it->done && receiver)
            it->waiters.push_back({receiver, std::move(loaded)});
        // An address already answered gets no callback, so callers look with `find` as well.
        return;
    }
    const std::shared_ptr<VImageFetcher> fetcher = VImageFetcher::defaultFetcher();
    // No entry is made without a fetcher, so the address can still be asked for once one is set.
    if (!fetcher)
        return;
    Entry& entry = entries()[address];
    if (receiver)
        entry.waiters.push_back({receiver, std::move(loaded)});
    const int asked = generation();
    QCoro::connect(fetcher->fetch(QUrl(address)), qApp, [address, asked](const QImage& picture) {
        if (asked != generation())
            return;
        // Looked up again because the table may have grown since the request, which moves its
        // entries.
        auto found = entries().find(address);
        if (found == entries().end())
            return;
        found->done = true;
        found->picture = picture;
        // The waiters are taken out before they are called, since a callback may request another
        // address and move this entry.
        const std::vector<Waiter> waiters = std::exchange(found->waiters, {});
        if (picture.isNull())
            return;
        for (const Waiter& waiter : waiters) {
            if (waiter.receiver && waiter.loaded)
                waiter.loaded();
        }
    });
}

void clear()
{
    entries().clear();
    ++generation();
}

} // namespace VImageCache
