/*
 * Keeps at most one task current: createProcessor refuses while one exists. A task leaves only
 * when its queued wantToRemove reaches removeCurrentProcessor, or when it is destroyed. Each task
 * is stamped with a serial number that its removal connection captures, so a late request from an
 * earlier task cannot drop a newer one. The destroyed connection is direct, so m_current is
 * cleared in the thread that deletes the task, under the same mutex.
 */
#include "loader_tool/processesmanager.h"

#include "loader_tool/messagesmanager.h"
#include "loader_tool/networksetterprocessor.h"
#include "loader_tool/softloaderprocessor.h"
#include "updater/nptransportadapter.h"

#include <QMutexLocker>
#include <QThread>

ProcessesManager *ProcessesManager::instance()
{
    static ProcessesManager *const manager = new ProcessesManager;
    return manager;
}

ProcessesManager::ProcessesManager()
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("thread_ProcessesManager"));
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

TKBaseProcessor *ProcessesManager::createProcessor(int type)
{
    QMutexLocker locker(&m_mutex);
    // Type 0 returns before the busy check, so it never shows the message; any other unknown type
    // does show it while a task is current.
    if (type == 0)
        return nullptr;
    if (m_current) {
        MessagesManager::infoMessage(
            QStringLiteral("Приложение уже занято процессом: '") + m_current->name() + QLatin1Char('\''),
            false);
        return nullptr;
    }
    TKBaseProcessor *task = nullptr;
    if (type == 1)
        task = new SoftLoaderProcessor;
    else if (type == 2)
        task = new NetworkSetterProcessor;
    if (!task)
        return nullptr;
    // The first task gets 1, and the counter only grows.
    const quint64 serial = ++m_currentSerial;
    connect(
        task, &TKBaseProcessor::wantToRemove, this, [this, serial] { removeCurrentProcessor(serial); },
        Qt::QueuedConnection);
    connect(
        task, &QObject::destroyed, this, &ProcessesManager::currentProcessorDestroyed, Qt::DirectConnection);
    m_current = task;
    return task;
}

TKBaseProcessor *ProcessesManager::currentProcessor()
{
    QMutexLocker locker(&m_mutex);
    return m_current;
}

void ProcessesManager::stopCurrentProcessor(QObject *receiver)
{
    QMutexLocker locker(&m_mutex);
    if (!m_current)
        return;
    disconnect(m_current, &QObject::destroyed, receiver, nullptr);
    // Queued, so stopProcess runs later in the task's own thread, not in the caller's.
    QMetaObject::invokeMethod(m_current, "userStopped", Qt::QueuedConnection);
}

void ProcessesManager::removeCurrentProcessor(quint64 serial)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_current || serial != m_currentSerial)
            return;
        m_current->deleteLater();
        m_current = nullptr;
    }
    // The adapter's queue is cleared only when a removal is accepted; a stale serial leaves the
    // queue untouched.
    NpTransportAdapter::instance()->clearQueue();
}

void ProcessesManager::currentProcessorDestroyed(QObject *task)
{
    QMutexLocker locker(&m_mutex);
    // A task destroyed while not current, such as an earlier one whose deleteLater ran late,
    // leaves the current pointer alone.
    if (task == m_current)
        m_current = nullptr;
}
