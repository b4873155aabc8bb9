#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

// The longest the event loop went without running a 1 ms timer while it was watched: what a
// cashier would feel as the screen freezing. Shared by the tests and the benchmarks.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed());
            m_since.restart();
        });
        m_since.start();
        m_timer.start();
    }
    double longestMs()
    {
        m_longest = std::max(m_longest, m_since.nsecsElapsed());
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};
