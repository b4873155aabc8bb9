#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own that runs the jobs handed to it one after another, in the order given, so
// that the disk work of the store (syncs, copies for compaction) never holds the event loop.
// A job gets what it needs by value or shared ownership: it never touches a box.
class SyncWorker
{
public:
    // `afterEachJob` runs on the worker thread once a job has ended.
    explicit SyncWorker(std::function<void()> afterEachJob = {});
    // Runs every job handed to it before the thread ends.
    ~SyncWorker();
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::function<void()> m_afterEachJob;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

// What a box shares with the jobs that run for its file on a worker: how many are in flight, and
// the syncs among them that failed, until the box takes them.
class SyncTracker
{
public:
    void begin();
    // `failure` says why the job's sync did not reach the disk (empty when it did), `diskFull`
    // whether for want of room.
    void end(const QString& failure = {}, bool diskFull = false);
    bool busy() const;
    // Until no job is in flight.
    void wait() const;
    struct Failures
    {
        QStringList reasons;
        bool diskFull = false; // one of them found no room on the disk
    };
    Failures takeFailures();

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_ended;
    int m_inFlight = 0;
    Failures m_failures;
};
