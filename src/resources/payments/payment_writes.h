#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <qcoro/qcorotask.h>

// The backend writes of the payment screens, sent one after another in the order they were
// queued, off the path of the screen: a completed sale is shown at once, and a slow or missing
// backend only delays these. A tender's POST therefore always goes before the DELETE of a
// cashier who leaves the screen. Each write is caught and logged; a failure never stops the next.
class PaymentWrites : public QObject
{
    Q_OBJECT

public:
    using Write = std::function<QCoro::Task<void>()>;

    static PaymentWrites& instance();

    void enqueue(QString what, Write write);
    bool isIdle() const { return !m_running && m_queue.empty(); }

signals:
    void idle();

private:
    QCoro::Task<void> drain();

    std::deque<std::pair<QString, Write>> m_queue;
    bool m_running = false;
};
