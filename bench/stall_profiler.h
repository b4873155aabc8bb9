#pragma once

#include <memory>

// Finds what froze the event loop: while it lives, a watchdog thread samples the main thread's
// stack every few milliseconds of a turn longer than the threshold, and report() prints, for each
// such turn, its length and the stacks its samples were taken in, the most common first. Opt-in
// for a benchmark run (TUVANE_STALL_PROFILE=<threshold ms>); perf is not needed.
class StallProfiler
{
public:
    // Made on the thread that runs the event loop, which it watches.
    explicit StallProfiler(int thresholdMs = 20);
    ~StallProfiler();
    // Prints to stderr the stalls seen so far, longest first, `most` of them.
    void report(int most = 12);
    // The threshold TUVANE_STALL_PROFILE asks for, or 0 when it is not set.
    static int thresholdFromEnvironment();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
