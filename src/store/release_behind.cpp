#include "store/release_behind.h"

#include <QThreadPool>

namespace {

QThreadPool& releasingThread()
{
    // One thread, in the order the releases came: a release never races another for the allocator.
    // Its destruction at exit waits for the releases still queued.
    static QThreadPool pool;
    static const bool made = [] {
        pool.setMaxThreadCount(1);
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(made);
    return pool;
}

} // namespace

void ReleaseBehind::post(std::function<void()> release)
{
    releasingThread().start(std::move(release));
}

void ReleaseBehind::wait()
{
    releasingThread().waitForDone();
}
