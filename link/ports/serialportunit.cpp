#include "link/ports/serialportunit.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

SerialPortUnit::SerialPortUnit(const QString& name, bool mode, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_mode(mode)
{
}

SerialPortUnit::~SerialPortUnit()
{
    stopReadTimer();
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

void SerialPortUnit::onAsyncModeTimer()
{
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
    QMetaObject::invokeMethod(m_readTimer.data(), "start", Qt::QueuedConnection);
}

void SerialPortUnit::stopReadTimer()
{
    QMutexLocker locker(&m_timerMutex);
    if (!m_readTimer)
        return;
    QTimer* timer = m_readTimer.data();
    m_readTimer.clear();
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

bool SerialPortUnit::callFromOtherThread() const
{
    QThread* own = thread();
    return own && own != QThread::currentThread() && own->isRunning();
}

QThread* SerialPortUnit::createWorkerThread(const QString& threadName)
{
    auto* thread = new QThread;
    thread->setObjectName(threadName);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::QueuedConnection);
    return thread;
}

void SerialPortUnit::runInWorkerThread(QThread* thread)
{
    thread->start(QThread::InheritPriority);
    moveToThread(thread);
}

void SerialPortUnit::finishWorkerThread(QThread* thread)
{
    if (!thread)
        return;
    if (thread->isRunning())
        thread->quit();
    else if (!thread->isFinished())
        delete thread;
}
