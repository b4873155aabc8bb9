#pragma once

#include <QDateTime>
#include <functional>

// The till's own brake on guessed PINs, on top of the backend's 429: after five refused PIN
// sign-ins in a row the next try waits 30 seconds, and every further refusal doubles the wait.
class PinBackoff
{
public:
    static constexpr int kFreeAttempts = 5;
    static constexpr int kFirstWaitSeconds = 30;

    using Clock = std::function<QDateTime()>;
    explicit PinBackoff(Clock clock = {});

    // Seconds until a PIN may be tried again; 0 when it may be tried now.
    int secondsToWait() const;
    void recordFailure();
    void recordSuccess();
    int failuresInARow() const { return m_failures; }

    // The one the sign-in screen uses, for the life of the process.
    static PinBackoff& shared();

private:
    Clock m_clock;
    int m_failures = 0;
    QDateTime m_lockedUntil;
};
