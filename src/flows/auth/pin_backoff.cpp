/*
 * Counts refused PINs in a row and turns the count into a UTC time until which the next PIN has to
 * wait. A caller asks secondsToWait() before a try and reports the outcome afterwards.
 */
#include "flows/auth/pin_backoff.h"

#include <algorithm>
#include <cmath>

PinBackoff::PinBackoff(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{ }

int PinBackoff::secondsToWait() const
{
    if (!m_lockedUntil.isValid())
        return 0;
    const qint64 ms = m_clock().msecsTo(m_lockedUntil);
    // Rounds up: 1 ms left still gives 1 second, and 0 comes only once the time is reached.
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

void PinBackoff::recordFailure()
{
    ++m_failures;
    if (m_failures < kFreeAttempts)
        return;
    // 30 s at the fifth failure, then 60, 120, ... capped at a day.
    const int doublings = std::min(m_failures - kFreeAttempts, 12);
    // The seventh failure has 2 doublings, 30 << 2 = 120 s. Twelve doublings already pass the cap
    // (122880 > 86400), so limiting the shift changes no wait and keeps it from overflowing.
    const qint64 seconds = std::min<qint64>(qint64(kFirstWaitSeconds) << doublings, 24 * 3600);
    m_lockedUntil = m_clock().addSecs(seconds);
}

void PinBackoff::recordSuccess()
{
    m_failures = 0;
    m_lockedUntil = {};
}

PinBackoff& PinBackoff::shared()
{
    static PinBackoff backoff;
    return backoff;
}
