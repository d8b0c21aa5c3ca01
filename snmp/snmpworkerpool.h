#pragma once

#include <QAtomicInt>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <functional>

class QThread;

// A fixed set of worker threads (QThreads with event dispatchers). A job runs on one idle worker;
// a busy worker (even inside a nested event loop of its job) is never handed another job, so a
// job may wait for queued calls and timers of its own thread. Between jobs, and while idle, a
// worker delivers the events posted to its thread.
class SnmpWorkerPool
{
public:
    explicit SnmpWorkerPool(int size);
    // Drops the jobs not started yet and waits for the running ones to end.
    ~SnmpWorkerPool();
    SnmpWorkerPool(const SnmpWorkerPool&) = delete;
    SnmpWorkerPool& operator=(const SnmpWorkerPool&) = delete;

    int size() const { return m_threads.size(); }
    void submit(std::function<void()> job);
    // Drops the jobs not started yet and waits up to msecs for the running ones to end; true when
    // none runs any more. The pool stays usable.
    bool finishRunning(int msecs);
    // Jobs being carried out at this moment.
    int running() const;

private:
    class Worker;
    void work();

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_idle; // a running job has ended
    QList<QThread*> m_threads;
    std::deque<std::function<void()>> m_pending;
    QAtomicInt m_pendingCount;
    // Workers awake without a job (looking at the queue for a short while before they sleep):
    // a new job wakes a sleeping worker only when the jobs outnumber them.
    int m_looking = 0;
    int m_running = 0;
    bool m_closing = false;
};
