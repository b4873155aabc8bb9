#pragma once

#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

class ActivityWatch;

// Waits for the task, but at most `bound`. True when it ended in time (what it threw is rethrown);
// false when the bound passed first, and the task then runs on by itself.
QCoro::Task<bool> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds bound);

// Waits for the task for as long as the watch sees activity. True when it ended (what it threw is
// rethrown); false when `idleBound` passed without any sign of life, and the task then runs on by
// itself.
QCoro::Task<bool> awaitWhileActive(
    QCoro::Task<void> task, std::shared_ptr<ActivityWatch> watch, std::chrono::milliseconds idleBound);

// How long a flow may go without a sign of life: the client's longer timeout, after which a
// request that moved no byte has failed by itself, and a margin.
std::chrono::milliseconds defaultIdleBound();

// How long a step of several requests may take: twice the client's longer timeout and a margin.
std::chrono::milliseconds defaultStepBound();
