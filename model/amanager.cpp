/*
 * Base of the network manager, driving two timers through start and stop signals: the periodic
 * update timer and a guarantee timer whose ticks become updateOnTimer(true). Network control
 * switches the update, guarantee and reconfigure timers on and off together. The periods are
 * clamped by the static bound functions. Periods and the control flag are atomics, because they
 * are read from other threads. The timers are members without a parent, so they must be moved with
 * moveToThreadWithTimers, not moveToThread alone.
 */
#include "model/amanager.h"

#include <QThread>

#include "model/connection.h"

namespace qel_core {
namespace network {

AManager::AManager(QObject *parent)
    : RequestSender(parent)
{
    m_guaranteeTimer.setInterval(GuaranteeIntervalMs);
    connect(&m_guaranteeTimer, &QTimer::timeout, this, &AManager::onGuaranteeUpdate);
    // The timers are reached through signals, so a caller in another thread drives them through a
    // queued connection.
    connect(this, &AManager::startGuaranteeUpdateTimer, &m_guaranteeTimer, QOverload<>::of(&QTimer::start));
    connect(this, &AManager::stopGuaranteeUpdateTimer, &m_guaranteeTimer, &QTimer::stop);
    m_updateTimer.setInterval(m_updatePeriod);
    connect(&m_updateTimer, &QTimer::timeout, this, &AManager::onTimer);
    connect(this, &AManager::startUpdateTimer, &m_updateTimer, QOverload<>::of(&QTimer::start));
    connect(this, &AManager::stopUpdateTimer, &m_updateTimer, &QTimer::stop);
}

AManager::~AManager()
{
    // The timers are stopped directly: they live in this object's thread and signals to them
    // from a destructor would be queued after they are gone.
    m_guaranteeTimer.stop();
    m_updateTimer.stop();
    emit stopReconfigureTimer();
    QMutexLocker lock(&m_mutex);
    // Children only to follow the manager between threads: a holder of their shared pointers may
    // outlive the manager.
    for (const QSharedPointer<Connection> &c : qAsConst(m_connectors)) {
        if (c)
            c->setParent(nullptr);
    }
    // After the parents are released, dropping the list frees only the connectors that nobody else
    // holds.
    m_connectors.clear();
}

int AManager::updatePeriod() const
{
    // Milliseconds are stored and whole seconds returned. For example, 4000 gives 4.
    return m_updatePeriod / 1000;
}

void AManager::setUpdatePeriod(int seconds)
{
    QThread *own = thread();
    // From a foreign running thread, the call is replayed in the owner's thread and blocks until
    // it finishes. A thread that is not running is handled directly.
    if (own != QThread::currentThread() && own->isRunning()) {
        QMetaObject::invokeMethod(
            this, [this, seconds] { setUpdatePeriod(seconds); }, Qt::BlockingQueuedConnection);
        return;
    }
    if (seconds == 0) {
        // Zero switches network control off, which stops all the timers.
        m_updatePeriod = 0;
        onControlNetwork(false);
        return;
    }
    // For example, 2 becomes 4000 ms and 100 becomes 60000 ms. An unchanged result returns without
    // signals.
    const int ms = boundedUpdatePeriod(seconds) * 1000;
    if (ms == m_updatePeriod)
        return;
    m_updatePeriod = ms;
    m_updateTimer.setInterval(ms);
    // Starting an active timer restarts it, so the new interval takes effect at once.
    if (m_updateTimer.isActive())
        emit startUpdateTimer();
    emit modified();
    // Any nonzero period turns network control on.
    onControlNetwork(true);
}

int AManager::boundedUpdatePeriod(int seconds)
{
    return seconds == 0 ? 0 : qBound(4, seconds, 60);
}

int AManager::boundedReconfigurePeriod(int period)
{
    // For example, 10 becomes 30 and 20000 becomes 14400.
    return period == 0 ? 0 : qBound(30, period, 14400);
}

int AManager::reconfigurePeriod() const
{
    return m_reconfigurePeriod;
}

void AManager::setReconfigurePeriod(int seconds)
{
    if (seconds == 0) {
        m_reconfigurePeriod = 0;
        emit stopReconfigureTimer();
    } else {
        const int clamped = boundedReconfigurePeriod(seconds);
        if (clamped != m_reconfigurePeriod) {
            m_reconfigurePeriod = clamped;
            // The reconfigure timer runs only under network control. Without it, a new period is
            // stored but the timer stays stopped.
            if (m_networkControl)
                emit startReconfigureTimer();
            else
                emit stopReconfigureTimer();
        }
    }
    // Emitted even when nothing changed.
    emit modified();
}

bool AManager::networkControl() const
{
    return m_networkControl;
}

QSharedPointer<Connection> AManager::connection(const QString &name) const
{
    for (const QSharedPointer<Connection> &c : m_connectors) {
        if (c && c->name() == name)
            return c;
    }
    return QSharedPointer<Connection>();
}

void AManager::moveToThreadWithTimers(QThread *thread)
{
    moveToThread(thread);
    // The timers have no parent, so moving the manager does not move them.
    m_guaranteeTimer.moveToThread(thread);
    m_updateTimer.moveToThread(thread);
}

void AManager::onControlNetwork(bool control)
{
    // Repeating the current state emits nothing.
    if (control == m_networkControl)
        return;
    m_networkControl = control;
    if (control) {
        emit startGuaranteeUpdateTimer();
        emit startUpdateTimer();
        // A reconfigure period of 0 keeps the reconfigure timer stopped even under control.
        if (m_reconfigurePeriod != 0)
            emit startReconfigureTimer();
    } else {
        emit stopGuaranteeUpdateTimer();
        emit stopUpdateTimer();
        emit stopReconfigureTimer();
    }
    emit modified();
}

void AManager::onGuaranteeUpdate()
{
    // Every 600000 ms, a full update is requested, but only under network control.
    if (networkControl())
        emit updateOnTimer(true);
}

} // namespace network
} // namespace qel_core
