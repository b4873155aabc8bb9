#pragma once

#include "blocs/owner_guard.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <qcoro/qcorotask.h>

// The backend writes of the payment screens, sent one after another in the order they were
// queued, off the path of the screen: a completed sale is shown at once, and a slow or missing
// backend only delays these. A tender's POST therefore always goes before the DELETE of a
// cashier who leaves the screen. Each write is caught and logged; a failure never stops the next.
// A write queued under services that have gone since (the till closed, signed out, restarted) is
// dropped: it holds records of a store that is closed, and the upload pass of the next start sends
// what it owed.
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

    struct Queued
    {
        QString what;
        Write write;
        OwnerGuard services;
    };
    std::deque<Queued> m_queue;
    bool m_running = false;
};
