#pragma once

#include <QList>
#include <QMutex>
#include <QObject>

#include <deque>
#include <functional>

class QThread;

// A fixed set of worker threads with event loops. A job runs on one idle worker; a worker that
// is busy (even inside a nested event loop of its job) is never handed another job, so a job may
// wait for queued calls and timers of its own thread.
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

private:
    void runOn(QObject* worker, std::function<void()> job);

    QMutex m_lock;
    QList<QThread*> m_threads;
    QList<QObject*> m_workers;
    QList<QObject*> m_idle;
    std::deque<std::function<void()>> m_pending;
    bool m_closing = false;
};
