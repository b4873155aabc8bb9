#pragma once

#include <functional>
#include <memory>
#include <utility>

// Lets go of a large value (a box's entries, a lookup's groups) on a thread of its own: freeing a
// year of records and their texts takes longer than an event-loop turn may. The value must be
// reachable from nothing else; a record still held elsewhere lives on there.
namespace ReleaseBehind {

// Runs `release` on the releasing thread, after every release handed over before it.
void post(std::function<void()> release);
// Waits until every release handed over so far has run (tests, and a store closing).
void wait();

} // namespace ReleaseBehind

template<class T> void releaseBehind(T&& value)
{
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    ReleaseBehind::post([held = std::move(held)]() mutable { held.reset(); });
}
