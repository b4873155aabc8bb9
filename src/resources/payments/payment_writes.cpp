/*
 * Runs queued writes one at a time through a single drain coroutine, which enqueue starts when
 * none is running and which ends once the queue is empty.
 */
#include "resources/payments/payment_writes.h"

#include "blocs/bloc.h"
#include "resources/utils/backend/detached_task.h"

PaymentWrites& PaymentWrites::instance()
{
    static PaymentWrites writes;
    return writes;
}

void PaymentWrites::enqueue(QString what, Write write)
{
    m_queue.emplace_back(std::move(what), std::move(write));
    if (!m_running) {
        // Set before drain() is called: the task starts at once and may finish inside the call,
        // and a later assignment would leave the flag stuck on.
        m_running = true;
        runDetached(drain(), QStringLiteral("Payment writes"));
    }
}

QCoro::Task<void> PaymentWrites::drain()
{
    while (!m_queue.empty()) {
        // Moved into the coroutine's frame so that the callable and its captures live until its
        // task finishes.
        auto [what, write] = std::move(m_queue.front());
        m_queue.pop_front();
        try {
            co_await write();
        } catch (...) {
            logBlocError(
                QStringLiteral("An error occurred saving to the cloud (%1): ").arg(what), std::current_exception());
        }
    }
    // Cleared before the signal, so a slot sees isIdle() as true and can enqueue again.
    m_running = false;
    emit idle();
}
