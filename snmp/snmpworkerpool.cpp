#include "snmp/snmpworkerpool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace {
// How often an idle worker looks at the events posted to its thread.
const unsigned long kIdleEventsMs = 200;
// How long a worker that finished a job keeps looking for the next one before it sleeps; under
// load this saves a thread wake-up per request.
const qint64 kLookNs = 60000;

void deliverThreadEvents()
{
    QCoreApplication::sendPostedEvents();
    // Outside any event loop deleteLater is carried out only when asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (QAbstractEventDispatcher* d = QThread::currentThread()->eventDispatcher())
        d->processEvents(QEventLoop::AllEvents);
}
} // namespace

class SnmpWorkerPool::Worker : public QThread
{
public:
    explicit Worker(SnmpWorkerPool* pool) : m_pool(pool) {}

protected:
    void run() override { m_pool->work(); }

private:
    SnmpWorkerPool* m_pool;
};

SnmpWorkerPool::SnmpWorkerPool(int size)
{
    for (int i = 0; i < qMax(1, size); ++i) {
        QThread* thread = new Worker(this);
        thread->setObjectName(QStringLiteral("snmp-worker-%1").arg(i + 1));
        m_threads.append(thread);
        thread->start();
    }
}

SnmpWorkerPool::~SnmpWorkerPool()
{
    {
        QMutexLocker lock(&m_lock);
        m_closing = true;
        m_pending.clear();
        m_wake.wakeAll();
    }
    for (QThread* t : qAsConst(m_threads)) {
        t->quit(); // ends a nested event loop of a job still running
        t->wait();
    }
    qDeleteAll(m_threads);
}

void SnmpWorkerPool::submit(std::function<void()> job)
{
    QMutexLocker lock(&m_lock);
    if (m_closing)
        return;
    m_pending.push_back(std::move(job));
    m_pendingCount.ref();
    if (int(m_pending.size()) > m_looking)
        m_wake.wakeOne();
}

bool SnmpWorkerPool::finishRunning(int msecs)
{
    QDeadlineTimer deadline(msecs);
    QMutexLocker lock(&m_lock);
    m_pendingCount.fetchAndAddOrdered(-int(m_pending.size()));
    m_pending.clear();
    while (m_running > 0) {
        if (!m_idle.wait(&m_lock, deadline))
            break;
    }
    return m_running == 0;
}

int SnmpWorkerPool::running() const
{
    QMutexLocker lock(&m_lock);
    return m_running;
}

void SnmpWorkerPool::work()
{
    QMutexLocker lock(&m_lock);
    ++m_looking;
    while (true) {
        while (!m_closing && m_pending.empty()) {
            --m_looking;
            const bool woken = m_wake.wait(&m_lock, kIdleEventsMs);
            ++m_looking;
            if (!woken) {
                lock.unlock();
                deliverThreadEvents();
                lock.relock();
            }
        }
        if (m_closing) {
            --m_looking;
            return;
        }
        std::function<void()> job = std::move(m_pending.front());
        m_pending.pop_front();
        m_pendingCount.deref();
        --m_looking; // busy: a job may block for long, so it no longer counts as looking
        ++m_running;
        lock.unlock();

        job();
        // What the job holds, and what it left to this thread's events, goes before it counts as ended.
        job = nullptr;
        deliverThreadEvents();

        lock.relock();
        --m_running;
        m_idle.wakeAll();
        ++m_looking;
        if (m_pending.empty()) {
            lock.unlock();
            QElapsedTimer looking;
            looking.start();
            while (m_pendingCount.loadAcquire() == 0 && looking.nsecsElapsed() < kLookNs)
                QThread::yieldCurrentThread();
            lock.relock();
        }
    }
}
