/*
 * Runs queued jobs on one thread and counts the work in flight for those who wait on it. The
 * worker sleeps until a job or the stop flag arrives; the tracker gathers failures until they are
 * taken. Each class guards its state with its own mutex, and begin() and end() must be called in
 * pairs.
 */
#include "store/sync_worker.h"

SyncWorker::SyncWorker(std::function<void()> afterEachJob)
    : m_afterEachJob(std::move(afterEachJob))
    , m_thread([this] { run(); })
{ }

SyncWorker::~SyncWorker()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SyncWorker::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SyncWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping alone does not end the loop: jobs still queued run first, and the
            // destructor's join waits for them.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so post() need not wait for a long job. An exception escaping
        // here would terminate the process.
        job();
        // Releases what the job captured before the callback runs.
        job = nullptr;
        if (m_afterEachJob)
            m_afterEachJob();
    }
}

void SyncTracker::begin()
{
    const std::lock_guard lock(m_lock);
    ++m_inFlight;
}

void SyncTracker::end(const QString& failure, bool diskFull)
{
    {
        const std::lock_guard lock(m_lock);
        --m_inFlight;
        if (!failure.isEmpty()) {
            m_failures.reasons.append(failure);
            m_failures.diskFull = m_failures.diskFull || diskFull;
        }
    }
    m_ended.notify_all();
}

bool SyncTracker::busy() const
{
    const std::lock_guard lock(m_lock);
    return m_inFlight > 0;
}

void SyncTracker::wait() const
{
    std::unique_lock lock(m_lock);
    m_ended.wait(lock, [this] { return m_inFlight == 0; });
}

SyncTracker::Failures SyncTracker::takeFailures()
{
    const std::lock_guard lock(m_lock);
    return std::exchange(m_failures, {});
}
