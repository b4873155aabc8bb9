#pragma once

// A disk that takes its time: while it lives, every sync of a box file waits until the disk is
// let go, on whichever thread asks for it, and the event loop's turns are counted by a 10 ms
// timer, so that a test can tell the till went on turning meanwhile. A sync asked on the event
// loop's own thread would hold the very test that lets it go: it waits at most 15 s, so that the
// test fails rather than hangs. The small files beside the boxes (what is owed) sync as usual.

#include "store/file_sync.h"

#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

class HeldDisk
{
public:
    HeldDisk()
        : m_state(std::make_shared<State>())
    {
        FileSync::setSyncHook([state = m_state](const QString& path) -> QString {
            if (!path.endsWith(QLatin1String(".box")))
                return {};
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            ++state->waiting;
            while (state->held && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --state->waiting;
            std::lock_guard lock(state->mutex);
            return state->failure;
        });
        QObject::connect(&m_tick, &QTimer::timeout, [this] { ++m_ticks; });
        m_tick.start(10);
    }
    ~HeldDisk()
    {
        m_state->held = false;
        FileSync::setSyncHook({});
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    // Syncs of box files waiting for the disk now.
    int waiting() const { return m_state->waiting; }
    // Turns of the event loop's 10 ms timer so far.
    int ticks() const { return m_ticks; }
    // The syncs waiting, and every one after, end well.
    void release() { m_state->held = false; }
    // The syncs waiting, and every one after, fail with the reason.
    void failWith(const QString& reason)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->failure = reason;
        }
        m_state->held = false;
    }

private:
    struct State
    {
        std::atomic<bool> held {true};
        std::atomic<int> waiting {0};
        std::mutex mutex;
        QString failure;
    };
    std::shared_ptr<State> m_state;
    QTimer m_tick;
    int m_ticks = 0;
};
