#pragma once

#include <cstddef>
#include <functional>

// Runs work(begin, end) over [0, count) in slices on as many threads as pay: one per `perThread`
// items, at most one per core, the calling thread taking the first slice. Returns once every
// slice is done; each slice catches its own failures.
void runInSlices(std::size_t count, std::size_t perThread, const std::function<void(std::size_t, std::size_t)>& work);
