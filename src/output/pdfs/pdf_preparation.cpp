/*
 * Does slow first-time work ahead of the first document, on two separate paths. The logo fetch
 * runs as a detached coroutine, with a set of addresses that keeps one address from being fetched
 * twice at once. The font and writer warm-up renders a throwaway document on a single low-priority
 * thread. A mutex guards that warm-up's future and the flag that leaves it out, so starting,
 * skipping and waiting may be asked for from different threads.
 */
#include "output/pdfs/pdf_preparation.h"

#include "backend/detached_task.h"
#include "models/site.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/pdf_document.h"
#include "output/pdfs/pdf_fonts.h"
#include "store/box.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace pdf {
namespace {

// Guards both preparation() and preparationLeftOut(); take it before touching either.
QMutex& preparationLock()
{
    static QMutex lock;
    return lock;
}

QFuture<void>& preparation()
{
    static QFuture<void> future;
    return future;
}

bool& preparationLeftOut()
{
    static bool leftOut = false;
    return leftOut;
}

// One thread that yields to every other: the preparation must never slow what the cashier waits for.
QThreadPool& preparationPool()
{
    // The pool is never deleted, so no static destructor waits for its worker when the program
    // ends.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setThreadPriority(QThread::LowestPriority);
        return made;
    }();
    return *pool;
}

// Logos being fetched ahead; only the event loop touches it.
QSet<QString>& logosOnTheirWay()
{
    static QSet<QString> addresses;
    return addresses;
}

// Off the list however the fetch ends.
struct OnItsWay
{
    // The address is listed for as long as this object lives. Copying is deleted because a copy's
    // destructor would take the address off the list while the fetch still runs.
    explicit OnItsWay(QString logo)
        : address(std::move(logo))
    {
        logosOnTheirWay().insert(address);
    }
    ~OnItsWay() { logosOnTheirWay().remove(address); }
    OnItsWay(const OnItsWay&) = delete;
    OnItsWay& operator=(const OnItsWay&) = delete;
    QString address;
};

// Takes the address by value: the caller's reference points into a site object that may be gone
// before the fetch ends.
QCoro::Task<void> fetchLogo(QString address)
{
    const OnItsWay marked(address);
    const std::optional<QByteArray> logo = co_await LogoFetcher::shared().fetch(address);
    // The bytes are not needed here; the fetch is made for what the shared fetcher keeps.
    Q_UNUSED(logo);
}

void fetchSignedInSiteLogo(const Box& siteBox)
{
    if (!siteBox.isOpen())
        return;
    for (const auto& site : siteBox.valuesAs<Site>()) {
        // An unset sign-in flag counts as signed out, and a site without a picture is passed over.
        if (!site->isSignedIn.value_or(false) || !site->imagePath)
            continue;
        const QString& address = *site->imagePath;
        // Skips an address that is not allowed, is already held or is being fetched, so repeated
        // calls start no second download.
        if (LogoFetcher::isAllowedAddress(address) && !LogoFetcher::shared().holds(address)
            && !logosOnTheirWay().contains(address)) {
            runDetached(fetchLogo(address), QStringLiteral("Error fetching the store's logo"));
        }
        // The first signed-in site with a picture ends the search, even when its address was
        // skipped.
        return;
    }
}

QByteArray samplePicture()
{
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A page with what documents are made of: every text style, a rule, a picture and a barcode.
void makeSampleDocument()
{
    std::vector<BlockPtr> blocks;
    // The two loops give four styles, regular and bold of each family, so all four bundled font
    // files are used.
    for (const bool mono : {false, true}) {
        for (const bool bold : {false, true})
            blocks.push_back(text(QStringLiteral("Tax Invoice 0123456789 R 1 234,50 %"), TextStyle {10, bold, mono}));
    }
    blocks.push_back(rule(Qt::gray));
    // A picture that cannot be decoded is left out, and the rest of the sample is still made.
    if (auto picture = Image::fromBytes(samplePicture(), 75, 150))
        blocks.push_back(picture);
    blocks.push_back(std::make_shared<Barcode>(QStringLiteral("20240305")));
    Document document;
    document.addPageSequence(PageSequence {.body = {stack(std::move(blocks))}});
    (void)document.toBytes(QStringLiteral("sample"));
}

} // namespace

void prepareBehind(const Box* siteBox)
{
    // Comes before the lock and the early return, so the logo is looked at on each call, whatever
    // the state of the fonts.
    if (siteBox)
        fetchSignedInSiteLogo(*siteBox);
    const QMutexLocker locker(&preparationLock());
    // Checked under the same lock that covers the assignment below, so two callers cannot both
    // start the work.
    if (preparation().isStarted() || preparationLeftOut())
        return;
    preparation() = QtConcurrent::run(&preparationPool(), [] {
        try {
            makeSampleDocument();
        } catch (const std::exception&) {
            // A document made later meets the same fault and reports it; nothing is lost here.
        }
    });
}

void leaveUnprepared()
{
    const QMutexLocker locker(&preparationLock());
    // Only prevents a later start; a preparation already running goes on to its end.
    preparationLeftOut() = true;
}

void waitUntilPrepared()
{
    QFuture<void> future;
    {
        const QMutexLocker locker(&preparationLock());
        // The future is copied under the lock and waited for outside it. Waiting with the lock
        // held would block prepareBehind and leaveUnprepared for the whole preparation.
        future = preparation();
    }
    future.waitForFinished();
}

} // namespace pdf
