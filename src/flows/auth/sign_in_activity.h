#pragma once

#include <QObject>

// Whether a sign-in flow or the stored-data wipe is running in this process. The sign-in and
// sign-up screens show themselves busy meanwhile and start nothing new, so that a second press or
// Enter never runs a flow beside the first.
class SignInActivity : public QObject
{
    Q_OBJECT

public:
    enum class Kind { signIn, wipe };

    static SignInActivity& instance();

    bool isRunning(Kind kind) const { return m_counts[index(kind)] > 0; }
    bool isBusy() const { return isRunning(Kind::signIn) || isRunning(Kind::wipe); }

    // Marks a run for as long as it lives; a coroutine holds one in its frame.
    class Scope
    {
    public:
        explicit Scope(Kind kind);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Kind m_kind;
    };

Q_SIGNALS:
    void changed();

private:
    static int index(Kind kind) { return kind == Kind::signIn ? 0 : 1; }

    int m_counts[2] {0, 0};
};
