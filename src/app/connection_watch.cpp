/*
 * Runs the connection checks on two single-shot timers: m_timer paces them while the till is
 * offline, and m_heldRetry waits for a write that was held back. Both lead to checkOnce, and
 * m_checking keeps the two from overlapping. Control returns to follow() after a check and
 * whenever the local configuration changes; it stops the offline timer or starts it for the next
 * round.
 */
#include "app/connection_watch.h"

#include "app/bar_services.h"
#include "backend/detached_task.h"
#include "backend/write_through.h"

#include <QWidget>
#include <algorithm>
#include <limits>

namespace {

struct Waits
{
    std::chrono::milliseconds shortest {5000};
    std::chrono::milliseconds longest {60000};
};

Waits& waits()
{
    static Waits held;
    return held;
}

// The wait may outlive both objects, hence the guarded pointers; `after` uses the watch and runs
// only while it lives. A screen that is gone skips the check but not `after`, so m_checking is
// still released.
QCoro::Task<void> checkOnce(QPointer<ConnectionWatch> watch, QPointer<QWidget> screen, std::function<void()> after)
{
    if (screen)
        co_await BarServices::checkConnection(screen);
    if (watch)
        after();
}

} // namespace

ConnectionWatch::ConnectionWatch(QWidget* screen)
    : QObject(screen)
    , m_screen(screen)
    , m_wait(shortestWait())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
    BarServices::watchOnline(this, [this] { follow(); });
    m_heldRetry.setSingleShot(true);
    connect(&m_heldRetry, &QTimer::timeout, this, [this] { checkHeldWrites(); });
    QPointer<ConnectionWatch> self(this);
    // No receiver is passed here that would end the registration with the watch, so the callback
    // checks for itself.
    onWriteHeld([self](QDateTime due) {
        if (self)
            self->retryHeldWritesAt(due);
    });
    // A pass before this screen (the loading's) may have held writes back already.
    if (const std::optional<QDateTime> due = heldWritesDue(); due && *due > QDateTime::currentDateTimeUtc())
        retryHeldWritesAt(*due);
    // The till may be offline already, with no change to come that would start the timer.
    follow();
}

std::chrono::milliseconds ConnectionWatch::shortestWait()
{
    return waits().shortest;
}

std::chrono::milliseconds ConnectionWatch::longestWait()
{
    return waits().longest;
}

void ConnectionWatch::setWaits(std::chrono::milliseconds shortest, std::chrono::milliseconds longest)
{
    // The longest wait is never below the shortest: 200 ms and 50 ms become 200 and 200.
    waits() = shortest.count() > 0 ? Waits {shortest, std::max(shortest, longest)} : Waits {};
}

std::chrono::milliseconds ConnectionWatch::nextWait() const
{
    return BarServices::isOnline() ? std::chrono::milliseconds(0) : m_wait;
}

void ConnectionWatch::follow()
{
    if (BarServices::isOnline()) {
        m_timer.stop();
        m_wait = shortestWait();
        return;
    }
    // A running timer is left alone; otherwise each change to the configuration box would put the
    // check off again.
    if (!m_checking && !m_timer.isActive())
        m_timer.start(m_wait);
}

// The wait is doubled before the answer is known, and follow() resets it once the till is online.
// By default the waits run 5, 10, 20, 40 and then 60 s.
void ConnectionWatch::check()
{
    if (BarServices::isOnline() || m_checking)
        return;
    // Set before the check starts, since the check may itself change the online flag and so call
    // follow(), which must not start the timer meanwhile.
    m_checking = true;
    // The next wait, should this check go unanswered.
    m_wait = std::min(m_wait * 2, longestWait());
    runDetached(checkOnce(this, m_screen,
                    [this] {
                        m_checking = false;
                        follow();
                    }),
        QStringLiteral("Connection check"));
}

void ConnectionWatch::retryHeldWritesAt(const QDateTime& due)
{
    // A little after the wait, so that the write is past it when its turn in the pass comes.
    const qint64 in = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(due)) + 100;
    // The earlier retry wins: one with 2 s left stays when another write is due in 5 s.
    if (m_heldRetry.isActive() && m_heldRetry.remainingTime() >= in)
        return;
    // QTimer counts milliseconds in an int, so a longer wait is cut to what fits.
    m_heldRetry.start(int(std::min<qint64>(in, std::numeric_limits<int>::max())));
}

void ConnectionWatch::checkHeldWrites()
{
    // Offline, the watch's own checks run the pass once the backend answers.
    if (!BarServices::isOnline())
        return;
    // Put off rather than dropped: the running check may have come to the held write before it was
    // due.
    if (m_checking) {
        m_heldRetry.start(int(shortestWait().count()));
        return;
    }
    m_checking = true;
    runDetached(checkOnce(this, m_screen,
                    [this] {
                        m_checking = false;
                        follow();
                    }),
        QStringLiteral("Connection check for held writes"));
}
