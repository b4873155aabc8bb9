#pragma once

// Each figure against its target, one line each at the end of the run, so that a reader sees at
// once what is met. With BENCH_STRICT=1 a missed target makes the run exit non-zero (make bench
// on a quiet machine; not CI, where the figures are not stable).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace BenchTargets {

struct Figure
{
    std::string name;
    double value = 0;
    double target = 0;
    std::string unit; // "ms", "x" for a ratio, ...
    bool met = false;
};

inline std::vector<Figure>& figures()
{
    static std::vector<Figure> all;
    return all;
}

inline std::mutex& lock()
{
    static std::mutex m;
    return m;
}

// `value` must not exceed `target`. Also kept as a counter of the benchmark that measured it.
inline void atMost(benchmark::State& state, const std::string& name, double value, double target, const char* unit)
{
    state.counters[name] = value;
    const std::lock_guard guard(lock());
    figures().push_back({name, value, target, unit, value <= target});
}

// Prints every figure with its target; the process's exit code.
inline int finish()
{
    const std::lock_guard guard(lock());
    int missed = 0;
    if (!figures().empty())
        std::printf("\n== targets\n");
    for (const Figure& figure : figures()) {
        std::printf("%-48s %10.3f %-2s  target at most %8.3f %-2s  %s\n", figure.name.c_str(), figure.value,
            figure.unit.c_str(), figure.target, figure.unit.c_str(), figure.met ? "met" : "MISSED");
        missed += figure.met ? 0 : 1;
    }
    std::fflush(stdout);
    const char* strict = std::getenv("BENCH_STRICT");
    return missed > 0 && strict && std::strcmp(strict, "1") == 0 ? 1 : 0;
}

} // namespace BenchTargets
