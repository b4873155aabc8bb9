/*
 * Runs queued coroutines one at a time: enqueue adds to the deque and starts drain if none is
 * running, and drain works until the deque is empty.
 */
#include "blocs/payment_writes.h"

#include "backend/detached_task.h"
#include "blocs/bloc.h"

PaymentWrites& PaymentWrites::instance()
{
    static PaymentWrites writes;
    return writes;
}

void PaymentWrites::enqueue(QString what, Write write)
{
    m_queue.push_back({std::move(what), std::move(write), OwnerGuard::ofServices()});
    if (!m_running) {
        // Set before drain() is called: a QCoro task starts running at once, so a write that
        // enqueues another would otherwise start a second drain.
        m_running = true;
        runDetached(drain(), QStringLiteral("Payment writes"));
    }
}

QCoro::Task<void> PaymentWrites::drain()
{
    while (!m_queue.empty()) {
        Queued next = std::move(m_queue.front());
        m_queue.pop_front();
        const QString& what = next.what;
        if (!next.services) {
            qCDebug(lcBlocs).noquote() << QStringLiteral("Payment write dropped, its till has closed: %1").arg(what);
            continue;
        }
        const Write& write = next.write;
        try {
            co_await write();
        } catch (...) {
            logBlocError(
                QStringLiteral("An error occurred saving to the cloud (%1): ").arg(what), std::current_exception());
        }
    }
    // Cleared before the signal, so a slot that enqueues starts a new drain.
    m_running = false;
    emit idle();
}
