#include "app/connection_watch.h"

#include "app/bar_services.h"
#include "backend/detached_task.h"

#include <QWidget>
#include <algorithm>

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
    if (!m_checking && !m_timer.isActive())
        m_timer.start(m_wait);
}

void ConnectionWatch::check()
{
    if (BarServices::isOnline() || m_checking)
        return;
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
