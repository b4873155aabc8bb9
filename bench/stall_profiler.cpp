/*
 * Finds the moments when the main thread stops turning its event loop, and prints what it was
 * doing then. A 1 ms timer on that thread stamps the time of its last beat, and a watchdog thread
 * compares the stamp with the clock. Once the stamp is older than the threshold, the watchdog
 * signals the main thread again and again, and the signal handler stores a backtrace each time,
 * until a new beat closes the stall. Handler and watchdog share one sample array through atomics,
 * and a stall is just a range of indices in it. The report names the addresses afterwards, outside
 * the handler.
 */
#include "stall_profiler.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kDepth = 48;
// With 8-byte pointers a sample takes 392 bytes, so the array is about 23.5 MB, allocated once in
// the constructor. When it is full, stalls are still timed but gain no more samples.
constexpr int kCapacity = 60000;

struct Sample
{
    int depth = 0;
    void* frames[kDepth];
};

// Written by the signal handler on the main thread, read by the watchdog once it has answered.
Sample* g_samples = nullptr;
std::atomic<int> g_next {0};
std::atomic<bool> g_answered {false};

// Runs inside the signal, so it only fills a slot that exists already. The index goes up after the
// frames are written, so whoever reads it with acquire sees complete samples below it. It answers
// even when the array is full, or the watchdog would wait out its limit each time.
void takeSample(int)
{
    const int slot = g_next.load(std::memory_order_relaxed);
    if (g_samples && slot < kCapacity) {
        g_samples[slot].depth = backtrace(g_samples[slot].frames, kDepth);
        g_next.store(slot + 1, std::memory_order_release);
    }
    g_answered.store(true, std::memory_order_release);
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A name that is not a mangled C++ one, such as a C function's, comes back unchanged. The
// demangler's buffer is malloc'ed, hence free.
std::string demangled(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}

// Shortens a C++ name to what tells functions apart in a report.
std::string trimmed(std::string name)
{
    // A name of 200 characters becomes its first 157 and three dots, 160 in all. Longer names
    // alike in those 157 are counted as one function.
    if (name.size() > 160)
        name = name.substr(0, 157) + "...";
    return name;
}

} // namespace

struct StallProfiler::Private
{
    struct Stall
    {
        qint64 startNs = 0;
        qint64 endNs = 0;
        // The range is half open: firstSample belongs to the stall, endSample does not.
        int firstSample = 0;
        int endSample = 0;
    };

    int thresholdNs = 0;
    pthread_t mainThread {};
    QTimer heartbeat;
    std::atomic<qint64> lastBeat {0};
    std::atomic<bool> stopping {false};
    std::thread watchdog;
    // Guards stalls only. Samples need no lock, since slots below a closed stall's endSample are
    // not written again.
    std::mutex lock;
    std::vector<Stall> stalls;
    std::vector<Sample> storage;
    struct sigaction previous
    {
    };

    void watch()
    {
        bool inStall = false;
        Stall current;
        qint64 beatAtStart = 0;
        while (!stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const qint64 beat = lastBeat.load();
            const qint64 now = steadyNs();
            // A changed beat means that the event loop turned again. With a threshold of 20 ms and
            // beats at 100 and 180 ms, sampling starts after 120 but the stall is recorded as 100
            // to 180, so 80 ms.
            if (inStall && beat != beatAtStart) {
                current.endNs = beat;
                current.endSample = g_next.load(std::memory_order_acquire);
                std::lock_guard<std::mutex> hold(lock);
                stalls.push_back(current);
                inStall = false;
            }
            if (now - beat <= thresholdNs)
                continue;
            if (!inStall) {
                inStall = true;
                beatAtStart = beat;
                current = Stall {beat, 0, g_next.load(std::memory_order_acquire), 0};
            }
            // Cleared before the signal goes out, or the previous answer would pass for this one.
            // Waiting for the answer keeps one signal in flight at a time, and the limit of 5000
            // short sleeps keeps a silent main thread from holding the watchdog for good.
            g_answered.store(false);
            pthread_kill(mainThread, SIGRTMIN + 3);
            for (int i = 0; i < 5000 && !g_answered.load(std::memory_order_acquire); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(10));
        }
    }
};

StallProfiler::StallProfiler(int thresholdMs)
    : d(std::make_unique<Private>())
{
    d->thresholdNs = thresholdMs * 1000000;
    // The thread that constructs the profiler is the one watched. The heartbeat fires there too,
    // so it needs a running event loop.
    d->mainThread = pthread_self();
    d->storage.resize(kCapacity);
    g_samples = d->storage.data();
    g_next = 0;
    // The first backtrace loads the unwinder; later ones, in the handler, then allocate nothing.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action
    {
    };
    action.sa_handler = takeSample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Installed before the watchdog starts: a real-time signal without a handler ends the process.
    sigaction(SIGRTMIN + 3, &action, &d->previous);
    d->heartbeat.setInterval(1);
    d->heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&d->heartbeat, &QTimer::timeout, [this] { d->lastBeat.store(steadyNs()); });
    // A first beat by hand, as a stamp of 0 would look like a huge stall to the watchdog.
    d->lastBeat.store(steadyNs());
    d->heartbeat.start();
    d->watchdog = std::thread([this] { d->watch(); });
}

StallProfiler::~StallProfiler()
{
    d->stopping = true;
    // Joined before the old handler returns and the samples go, so that no further signal is sent
    // after that.
    d->watchdog.join();
    sigaction(SIGRTMIN + 3, &d->previous, nullptr);
    g_samples = nullptr;
}

int StallProfiler::thresholdFromEnvironment()
{
    const QByteArray threshold = qgetenv("TUVANE_STALL_PROFILE");
    // Unset or empty gives 0. Anything else gives at least 5, so "3" and text that is no number
    // both become 5.
    return threshold.isEmpty() ? 0 : std::max(5, threshold.toInt());
}

void StallProfiler::report(int most)
{
    std::vector<Private::Stall> stalls;
    {
        std::lock_guard<std::mutex> hold(d->lock);
        stalls = d->stalls;
    }
    std::sort(stalls.begin(), stalls.end(),
        [](const auto& a, const auto& b) { return a.endNs - a.startNs > b.endNs - b.startNs; });
    if (int(stalls.size()) > most)
        stalls.resize(most);

    // Every address, named once: functions of shared libraries by their exported names, those of
    // the program by addr2line from its debug information.
    std::map<void*, std::string> names;
    std::vector<void*> ofProgram;
    std::string program;
    for (const auto& stall : stalls) {
        for (int s = stall.firstSample; s < stall.endSample; ++s) {
            for (int f = 0; f < d->storage[s].depth; ++f) {
                void* address = d->storage[s].frames[f];
                if (names.count(address))
                    continue;
                Dl_info info {};
                if (dladdr(address, &info) && info.dli_sname) {
                    names[address] = demangled(info.dli_sname);
                } else if (dladdr(address, &info) && info.dli_fname) {
                    names[address] = "?";
                    // One addr2line run reads one file: the first one met that has an address
                    // without an exported name. Such addresses in other files stay "?".
                    if (program.empty() || program == info.dli_fname) {
                        program = info.dli_fname;
                        ofProgram.push_back(address);
                    }
                } else {
                    names[address] = "?";
                }
            }
        }
    }
    if (!ofProgram.empty()) {
        Dl_info info {};
        dladdr(ofProgram.front(), &info);
        QByteArray input;
        // addr2line gets offsets from the load base. A return address points behind its call, so
        // one less falls within the call: 0x2a31 is asked for as 0x2a30.
        for (void* address : ofProgram)
            input += QByteArray::number(
                         qulonglong(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase) - 1), 16)
                         .prepend("0x")
                + '\n';
        QProcess addr2line;
        addr2line.start(QStringLiteral("addr2line"),
            {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"),
                QString::fromLocal8Bit(program.c_str())});
        addr2line.write(input);
        // The end of input lets addr2line finish; otherwise the wait below would last its full two
        // minutes.
        addr2line.closeWriteChannel();
        addr2line.waitForFinished(120000);
        const QList<QByteArray> lines = addr2line.readAllStandardOutput().split('\n');
        // Two lines come back per address, function then file and line, so address 3 is at 6 and
        // 7. Without output the names stay "?".
        for (std::size_t i = 0; i < ofProgram.size() && 2 * i + 1 < std::size_t(lines.size()); ++i)
            names[ofProgram[i]] = (lines[2 * i] + "  [" + lines[2 * i + 1].split('/').last() + "]").toStdString();
    }

    // TUVANE_STALL_DETAIL=1 shows more of each stall: the application's own frames sink below Qt's.
    const bool detailed = qEnvironmentVariableIntValue("TUVANE_STALL_DETAIL") > 0;
    const std::size_t shownNames = detailed ? 90 : 30;
    const std::size_t shownStacks = detailed ? 6 : 2;
    for (const auto& stall : stalls) {
        const int samples = stall.endSample - stall.firstSample;
        std::fprintf(
            stderr, "\n=== stall of %.1f ms, %d samples\n", double(stall.endNs - stall.startNs) / 1e6, samples);
        // Inclusive: in how many samples each function was on the stack.
        std::unordered_map<std::string, int> inclusive;
        std::map<std::string, int> stacks;
        for (int s = stall.firstSample; s < stall.endSample; ++s) {
            const Sample& sample = d->storage[s];
            std::vector<std::string> seen;
            std::string stack;
            // Frames 0 and 1 are the handler and the signal trampoline.
            for (int f = 2; f < sample.depth; ++f) {
                const std::string name = trimmed(names[sample.frames[f]]);
                // A recursive function counts once per sample, so no count exceeds the stall's
                // samples.
                if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
                    seen.push_back(name);
                    inclusive[name] += 1;
                }
                // Only the 26 innermost frames go into the text, so stacks that differ further out
                // are counted together.
                if (f < 2 + 26)
                    stack += "    " + name + "\n";
            }
            stacks[stack] += 1;
        }
        std::vector<std::pair<int, std::string>> byCount;
        for (const auto& [name, count] : inclusive)
            byCount.emplace_back(count, name);
        std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::fprintf(stderr, "  on the stack in most samples:\n");
        for (std::size_t i = 0; i < std::min<std::size_t>(byCount.size(), shownNames); ++i)
            std::fprintf(stderr, "  %5d  %s\n", byCount[i].first, byCount[i].second.c_str());
        std::vector<std::pair<int, std::string>> common;
        for (const auto& [stack, count] : stacks)
            common.emplace_back(count, stack);
        std::sort(common.begin(), common.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < std::min<std::size_t>(common.size(), shownStacks); ++i)
            std::fprintf(stderr, "  stack of %d samples:\n%s", common[i].first, common[i].second.c_str());
    }
}
