#pragma once

#include <QObject>
#include <chrono>
#include <functional>

// While a cashier is on the way from the PIN to the till (the sign-in's requests, the loading, the
// main screen's first paint), the work made a slice per turn for later (the sales lines' lookup,
// the till's lookups) waits: otherwise each of the way's many short turns would also carry a
// slice, and the cashier would wait for the year's lines to be filed. A hold lasts at most
// kLongest, whatever holds it, so that nothing waits for a sign-in that hangs.
namespace ForegroundHold {

inline constexpr std::chrono::milliseconds kLongest {5000};

// Holds for as long as it lives; a coroutine or a screen keeps one.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

bool isHeld();
// Runs `resume` on a later turn once nothing holds (at once, a turn later, when nothing does);
// not at all when `context` is gone by then.
void whenFree(QObject* context, std::function<void()> resume);

} // namespace ForegroundHold
