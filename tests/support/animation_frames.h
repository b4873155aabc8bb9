#pragma once

#include <QAnimationDriver>
#include <QTimer>

// While it lives, every animation of the process moves on 25 times a second instead of 60: a
// slide or a fade still runs its whole course in its own time and ends where it ends on a screen,
// with fewer frames painted on the way. A test looks at where an animation ends, never at the
// frames between; offscreen, each frame repaints all that the moving widget covers, and that
// painting was much of an application test's time. The slides' 320 ms are 8 frames of it.
class AnimationFrames : public QAnimationDriver
{
public:
    AnimationFrames()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(40);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { advance(); });
        QObject::connect(this, &QAnimationDriver::started, &m_tick, [this] { m_tick.start(); });
        QObject::connect(this, &QAnimationDriver::stopped, &m_tick, [this] { m_tick.stop(); });
        install();
    }
    ~AnimationFrames() override { uninstall(); }
    AnimationFrames(const AnimationFrames&) = delete;
    AnimationFrames& operator=(const AnimationFrames&) = delete;

private:
    QTimer m_tick;
};
