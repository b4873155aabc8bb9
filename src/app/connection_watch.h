#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class QWidget;

// While the till is offline, asks the backend again on a timer, whether or not anyone rings
// anything up: first after the shortest wait, then each unanswered check doubling it up to the
// longest. The health check, once it is answered, sets the till online and runs the upload pass.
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

    QPointer<QWidget> m_screen;
    QTimer m_timer;
    std::chrono::milliseconds m_wait;
    bool m_checking = false;
};
