#include "snmp/snmpworkerpool.h"

#include <QThread>

SnmpWorkerPool::SnmpWorkerPool(int size)
{
    for (int i = 0; i < qMax(1, size); ++i) {
        QThread* thread = new QThread;
        thread->setObjectName(QStringLiteral("snmp-worker-%1").arg(i + 1));
        QObject* worker = new QObject;
        worker->moveToThread(thread);
        m_threads.append(thread);
        m_workers.append(worker);
        m_idle.append(worker);
        thread->start();
    }
}

SnmpWorkerPool::~SnmpWorkerPool()
{
    {
        QMutexLocker lock(&m_lock);
        m_closing = true;
        m_pending.clear();
    }
    for (QThread* t : qAsConst(m_threads)) {
        t->quit();
        t->wait();
    }
    qDeleteAll(m_workers);
    qDeleteAll(m_threads);
}

void SnmpWorkerPool::submit(std::function<void()> job)
{
    QObject* worker = nullptr;
    {
        QMutexLocker lock(&m_lock);
        if (m_closing)
            return;
        if (m_idle.isEmpty()) {
            m_pending.push_back(std::move(job));
            return;
        }
        worker = m_idle.takeLast();
    }
    QMetaObject::invokeMethod(
        worker, [this, worker, job]() { runOn(worker, job); }, Qt::QueuedConnection);
}

void SnmpWorkerPool::runOn(QObject* worker, std::function<void()> job)
{
    while (true) {
        job();
        QMutexLocker lock(&m_lock);
        if (m_closing || m_pending.empty()) {
            m_idle.append(worker);
            return;
        }
        job = std::move(m_pending.front());
        m_pending.pop_front();
    }
}
