/*
 * Races a task against a single-shot timer. When the task ends, runInRace fires the very timer the
 * waiter is waiting on, so one wait covers both outcomes and `done` tells them apart. Waiter and
 * task share the Race by shared pointer, so a task that loses still has somewhere to write after
 * the waiter has left.
 */
#include "app/bounded_task.h"

#include "app/activity_watch.h"
#include "backend/http_client.h"

#include <QTimer>
#include <exception>
#include <memory>
#include <qcoro/qcorotimer.h>

namespace bounded_task_detail {

struct Race
{
    QTimer timer;
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<void> runInRace(QCoro::Task<void> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
        race->error = std::current_exception();
    }
    // Set before the timer restarts, so that a later sign of life cannot replace the zero timeout
    // with the full idle bound.
    race->done = true;
    // Wakes the waiter at once.
    race->timer.start(0);
}

} // namespace bounded_task_detail

using bounded_task_detail::Race;
using bounded_task_detail::runInRace;

QCoro::Task<bool> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds bound)
{
    auto race = std::make_shared<Race>();
    race->timer.setSingleShot(true);
    race->timer.start(bound);
    runInRace(std::move(task), race);
    // A task that never suspended is done already, and the wait is skipped.
    if (!race->done)
        co_await race->timer;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return race->done;
}

QCoro::Task<bool> awaitWhileActive(
    QCoro::Task<void> task, std::shared_ptr<ActivityWatch> watch, std::chrono::milliseconds idleBound)
{
    auto race = std::make_shared<Race>();
    race->timer.setSingleShot(true);
    race->timer.start(idleBound);
    // Each sign of life starts the bound again; the timer owns the connection, so it cannot outlive the race.
    Race* held = race.get();
    // The lambda holds a plain pointer: a shared one, stored in the connection, would keep the
    // Race alive as long as the watch.
    QObject::connect(watch.get(), &ActivityWatch::active, &race->timer, [held, idleBound] {
        if (!held->done)
            held->timer.start(idleBound);
    });
    runInRace(std::move(task), race);
    if (!race->done)
        co_await race->timer;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return race->done;
}

std::chrono::milliseconds defaultIdleBound()
{
    const RequestTimeouts timeouts = requestTimeouts();
    // With a longer timeout of 30 s, this gives 35 s, and the step bound below 65 s.
    return std::max(timeouts.health, timeouts.other) + std::chrono::milliseconds(5000);
}

std::chrono::milliseconds defaultStepBound()
{
    const RequestTimeouts timeouts = requestTimeouts();
    return 2 * std::max(timeouts.health, timeouts.other) + std::chrono::milliseconds(5000);
}
