#pragma once

// Each figure against its target, one line each at the end of the run, so that a reader sees at
// once what is met. With BENCH_STRICT=1 a missed target makes the run exit non-zero (make bench
// on a quiet machine; not CI, where the figures are not stable).
//
// A program's main runs its benchmarks through run(targets), a table of what each benchmark's
// figure must not exceed; a benchmark the table leaves out, and that records no figure of its own
// (atMost), is listed as having no target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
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

// A figure without a target, printed as such.
struct Untargeted
{
    std::string name;
    double value = 0;
    std::string unit;
};

inline std::vector<Untargeted>& untargeted()
{
    static std::vector<Untargeted> all;
    return all;
}

// What one benchmark's figure must not exceed. The figure is the time of one iteration (wall
// time, or the benchmark thread's CPU time where the target counts main-thread time), or one of
// the benchmark's counters.
struct Target
{
    enum class Measure { wallTime, cpuTime, counter };
    // A benchmark's name, or its name with arguments ("BM_X/1"): every run of it.
    const char* benchmark;
    double atMost;
    const char* unit; // "us", "ms" or "s" for a time; the counter's own unit otherwise
    Measure measure = Measure::wallTime;
    const char* counter = ""; // for Measure::counter

    static Target wall(const char* benchmark, double atMost, const char* unit)
    {
        return {benchmark, atMost, unit, Measure::wallTime};
    }
    static Target cpu(const char* benchmark, double atMost, const char* unit)
    {
        return {benchmark, atMost, unit, Measure::cpuTime};
    }
    static Target ofCounter(const char* benchmark, const char* counter, double atMost, const char* unit)
    {
        return {benchmark, atMost, unit, Measure::counter, counter};
    }
};

namespace detail {

inline bool names(const std::string& run, const char* benchmark)
{
    const std::size_t length = std::strlen(benchmark);
    return run.compare(0, length, benchmark) == 0 && (run.size() == length || run[length] == '/');
}

inline double inUnit(double value, benchmark::TimeUnit from, const std::string& unit)
{
    const double seconds = value / double(benchmark::GetTimeUnitMultiplier(from));
    if (unit == "us")
        return seconds * 1e6;
    if (unit == "ms")
        return seconds * 1e3;
    return seconds;
}

inline const char* unitName(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return "ns";
    case benchmark::kMicrosecond:
        return "us";
    case benchmark::kMillisecond:
        return "ms";
    case benchmark::kSecond:
        return "s";
    }
    return "";
}

// The console's report, and each run's figures kept against the table.
class Reporter : public benchmark::ConsoleReporter
{
public:
    explicit Reporter(std::vector<Target> targets)
        : benchmark::ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None)
        , m_targets(std::move(targets))
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            keep(run);
        }
    }

private:
    void keep(const Run& run)
    {
        const std::string name = run.benchmark_name();
        bool targeted = false;
        for (const Target& target : m_targets) {
            if (!names(name, target.benchmark))
                continue;
            targeted = true;
            double value = 0;
            std::string label = name;
            switch (target.measure) {
            case Target::Measure::wallTime:
                value = inUnit(run.GetAdjustedRealTime(), run.time_unit, target.unit);
                break;
            case Target::Measure::cpuTime:
                value = inUnit(run.GetAdjustedCPUTime(), run.time_unit, target.unit);
                label += " (CPU)";
                break;
            case Target::Measure::counter: {
                const auto counter = run.counters.find(target.counter);
                if (counter == run.counters.end())
                    continue;
                value = counter->second.value;
                label += std::string(" ") + target.counter;
                break;
            }
            }
            const std::lock_guard guard(lock());
            figures().push_back({label, value, target.atMost, target.unit, value <= target.atMost});
        }
        if (targeted || ownFigure(run))
            return;
        const std::lock_guard guard(lock());
        untargeted().push_back({name, run.GetAdjustedRealTime(), unitName(run.time_unit)});
    }

    // A run that recorded its figures through atMost has them listed already.
    static bool ownFigure(const Run& run)
    {
        const std::lock_guard guard(lock());
        for (const Figure& figure : figures()) {
            if (run.counters.count(figure.name) > 0)
                return true;
        }
        return false;
    }

    std::vector<Target> m_targets;
};

} // namespace detail

// Prints every figure with its target; the process's exit code.
inline int finish()
{
    const std::lock_guard guard(lock());
    int missed = 0;
    if (!figures().empty() || !untargeted().empty())
        std::printf("\n== targets\n");
    for (const Figure& figure : figures()) {
        std::printf("%-56s %10.3f %-2s  target at most %8.3f %-2s  %s\n", figure.name.c_str(), figure.value,
            figure.unit.c_str(), figure.target, figure.unit.c_str(), figure.met ? "met" : "MISSED");
        missed += figure.met ? 0 : 1;
    }
    for (const Untargeted& figure : untargeted())
        std::printf("%-56s %10.3f %-2s  no target\n", figure.name.c_str(), figure.value, figure.unit.c_str());
    std::fflush(stdout);
    const char* strict = std::getenv("BENCH_STRICT");
    return missed > 0 && strict && std::strcmp(strict, "1") == 0 ? 1 : 0;
}

// Runs the benchmarks the command line selects, keeping each one's figure against `targets`.
inline void run(std::vector<Target> targets)
{
    detail::Reporter reporter(std::move(targets));
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

} // namespace BenchTargets
