#pragma once

#include <chrono>
#include <qcoro/qcorotask.h>

// Waits for the task, but at most `bound`. True when it ended in time (what it threw is rethrown);
// false when the bound passed first, and the task then runs on by itself.
QCoro::Task<bool> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds bound);

// How long a step of several requests may take: twice the client's longer timeout and a margin.
std::chrono::milliseconds defaultStepBound();
