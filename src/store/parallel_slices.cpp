/*
 * Splits a range into even slices, runs the first on the calling thread and the rest on helpers,
 * then joins them.
 */
#include "store/parallel_slices.h"

#include <QThread>
#include <algorithm>
#include <thread>
#include <vector>

void runInSlices(std::size_t count, std::size_t perThread, const std::function<void(std::size_t, std::size_t)>& work)
{
    const std::size_t threads = std::clamp<std::size_t>(
        count / std::max<std::size_t>(1, perThread), 1, std::max(1, QThread::idealThreadCount()));
    // Rounded up so that no item is left over: 10 items on 4 threads make slices of 3, 3, 3 and 1.
    const std::size_t slice = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work, std::min(count, t * slice), std::min(count, (t + 1) * slice));
    work(0, std::min(count, slice));
    for (std::thread& helper : helpers)
        helper.join();
}
