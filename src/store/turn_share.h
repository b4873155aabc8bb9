#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <algorithm>

// The part of an event-loop turn that the work made a slice per turn behind the screens takes, all
// of it together: the lookups, seeds, walks and copies each add what their slices took, and one
// that finds the turn's share spent waits for the next turn. Each with a share of its own, a turn
// that ran several of them would hold the screen for all their shares at once.
namespace TurnShare {

inline constexpr qint64 kNanoseconds = 8'000'000;

// Nanoseconds the slices have taken in this turn; the main thread's dispatcher sets it back to 0
// as each turn begins.
inline qint64& spent()
{
    static qint64 taken = 0;
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && watched != dispatcher) {
        watched = dispatcher;
        taken = 0;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] { taken = 0; });
    }
    return taken;
}

// Runs `slice` (true once the work is done) while the turn's share lasts, and adds the time it took
// to the share. The first slice of a turn always runs, however small the share; nothing runs once
// the share is spent. True when the work is done.
template<class Slice> bool runSlices(Slice&& slice, qint64 share = kNanoseconds)
{
    qint64& taken = spent();
    if (taken > 0 && taken >= share)
        return false;
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    do
        done = slice();
    while (!done && taken + timer.nsecsElapsed() < share);
    taken += std::max<qint64>(1, timer.nsecsElapsed());
    return done;
}

} // namespace TurnShare
