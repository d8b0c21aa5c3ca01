/*
 * Base of every port unit. Its accessors for name, open flag, mode and port-name copy each take
 * the mutex of their group. It provides a 5 ms read timer that lives in the unit's thread and a
 * worker thread per unit. That thread is recorded in a process-wide list, so the application can
 * wait for all of them. Helpers end devices and objects in whichever thread owns them.
 */
#include "link/ports/serialportunit.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QList>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace {

// The worker threads that were started. Their objects live in the application's thread, which
// alone deletes them and waits for them, so a guard is never cleared under that thread's feet.
struct WorkerThreads
{
    QMutex mutex;
    QList<QPointer<QThread>> threads;
};

WorkerThreads& workerThreads()
{
    static WorkerThreads threads;
    return threads;
}

} // namespace

void SerialPortUnit::waitForWorkerThreads()
{
    WorkerThreads& registry = workerThreads();
    QMutexLocker locker(&registry.mutex);
    // The registry mutex is held through every wait, so runInWorkerThread() called from other
    // threads blocks until all the waits end.
    for (const QPointer<QThread>& thread : qAsConst(registry.threads)) {
        if (thread)
            thread->wait();
    }
    registry.threads.clear();
}

SerialPortUnit::SerialPortUnit(const QString& name, bool mode, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_mode(mode)
    , m_portName(name)
{
}

SerialPortUnit::~SerialPortUnit()
{
    stopReadTimer();
    QThread* thread = m_workerThread;
    m_workerThread = nullptr;
    if (!thread)
        return;
    // A running thread is only asked to quit, and its finished signal then schedules its deletion.
    // A thread that is neither running nor finished never started and is deleted here; a finished
    // one was already scheduled.
    if (thread->isRunning())
        thread->quit();
    else if (!thread->isFinished())
        delete thread; // never started
}

QString SerialPortUnit::name() const
{
    QMutexLocker locker(&m_unitMutex);
    return m_name;
}

bool SerialPortUnit::isOpen() const
{
    QMutexLocker locker(&m_unitMutex);
    return m_open;
}

void SerialPortUnit::setOpen(bool open)
{
    QMutexLocker locker(&m_unitMutex);
    m_open = open;
}

bool SerialPortUnit::mode() const
{
    QMutexLocker locker(&m_unitMutex);
    return m_mode;
}

void SerialPortUnit::setMode(bool mode)
{
    QMutexLocker locker(&m_unitMutex);
    m_mode = mode;
}

QString SerialPortUnit::portName() const
{
    QMutexLocker locker(&m_portNameMutex);
    return m_portName;
}

void SerialPortUnit::setPortName(const QString& name)
{
    QMutexLocker locker(&m_portNameMutex);
    m_portName = name;
}

bool SerialPortUnit::announcesData() const
{
    return false;
}

void SerialPortUnit::onAsyncModeTimer()
{
    if (isOpen() && hasData())
        read(0, 0);
}

void SerialPortUnit::startReadTimer()
{
    QMutexLocker locker(&m_timerMutex);
    if (!m_readTimer) {
        auto* timer = new QTimer;
        timer->setInterval(5);
        timer->moveToThread(thread());
        connect(timer, &QTimer::timeout, this, &SerialPortUnit::onAsyncModeTimer, Qt::QueuedConnection);
        m_readTimer = timer;
    }
    // Queued, so that start() runs in the timer's own thread as QTimer requires; a second call
    // restarts the existing timer.
    QMetaObject::invokeMethod(m_readTimer.data(), "start", Qt::QueuedConnection);
}

void SerialPortUnit::stopReadTimer()
{
    QMutexLocker locker(&m_timerMutex);
    if (!m_readTimer)
        return;
    QTimer* timer = m_readTimer.data();
    m_readTimer.clear();
    // In its own thread the timer is deleted directly; otherwise a queued stop and deleteLater()
    // end it in its thread.
    if (timer->thread() == QThread::currentThread()) {
        delete timer;
        return;
    }
    QMetaObject::invokeMethod(timer, "stop", Qt::QueuedConnection);
    timer->deleteLater();
}

bool SerialPortUnit::hasReadTimer() const
{
    QMutexLocker locker(&m_timerMutex);
    return !m_readTimer.isNull();
}

void SerialPortUnit::setModeWithReadTimer(bool mode)
{
    if (!isOpen())
        return;
    // Qualified, so it stores the mode without virtual dispatch; a kind's setMode() can therefore
    // call this helper without recursing.
    SerialPortUnit::setMode(mode);
    if (!mode)
        startReadTimer();
    else
        stopReadTimer();
}

bool SerialPortUnit::callFromOtherThread() const
{
    QThread* own = thread();
    // False when there is no thread, when called from the unit's own thread, or while that thread
    // is not running (before start or after it finished); callers then run the work inline.
    return own && own != QThread::currentThread() && own->isRunning();
}

QThread* SerialPortUnit::createWorkerThread(const QString& threadName, bool start)
{
    auto* thread = new QThread;
    thread->setObjectName(threadName);
    // Queued, so deleteLater() is posted after finished, and the deletion runs in the thread that
    // the QThread object belongs to.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::QueuedConnection);
    // Without an application object, the thread object stays in the creating thread.
    if (QCoreApplication::instance())
        thread->moveToThread(QCoreApplication::instance()->thread());
    m_workerThread = thread;
    if (start)
        runInWorkerThread();
    return thread;
}

void SerialPortUnit::runInWorkerThread()
{
    {
        WorkerThreads& registry = workerThreads();
        QMutexLocker locker(&registry.mutex);
        // Guards of threads that were already deleted are pruned before the new thread is
        // recorded.
        registry.threads.removeAll(QPointer<QThread>());
        registry.threads.append(m_workerThread);
    }
    // Started before the move, because moveToThread() must be called from the unit's current
    // thread.
    m_workerThread->start(QThread::InheritPriority);
    moveToThread(m_workerThread);
}

QThread* SerialPortUnit::workerThread() const
{
    return m_workerThread;
}

void SerialPortUnit::disposeDevice(QIODevice* device)
{
    if (!device)
        return;
    // Cut first, so no device signal reaches the unit's slots during teardown.
    disconnect(device, nullptr, this, nullptr);
    if (device->thread() != QThread::currentThread()) {
        device->deleteLater();
        return;
    }
    if (auto* socket = qobject_cast<QAbstractSocket*>(device))
        socket->abort();
    else
        device->close();
    delete device;
}

void SerialPortUnit::disposeObject(QObject* object)
{
    if (!object)
        return;
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}
