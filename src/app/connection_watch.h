#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class QWidget;

// While the till is offline, asks the backend again on a timer, whether or not anyone rings
// anything up: first after the shortest wait, then each unanswered check doubling it up to the
// longest. The health check, once it is answered, sets the till online and runs the upload pass.
// Online, a write the upload pass held back (its earlier attempt unanswered, the backend maybe
// still at it) gets one more check and pass once its wait is over.
class ConnectionWatch : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionWatch(QWidget* screen);

    static std::chrono::milliseconds shortestWait();
    static std::chrono::milliseconds longestWait();
    // Shorter waits for tests; zero restores the default.
    static void setWaits(std::chrono::milliseconds shortest, std::chrono::milliseconds longest);

    // The wait before the next check; zero while the till is online.
    std::chrono::milliseconds nextWait() const;
    bool isWaiting() const { return m_timer.isActive(); }

private:
    void follow();
    void check();
    void retryHeldWritesAt(const QDateTime& due);
    void checkHeldWrites();

    QPointer<QWidget> m_screen;
    QTimer m_timer;
    QTimer m_heldRetry;
    std::chrono::milliseconds m_wait;
    bool m_checking = false;
};
