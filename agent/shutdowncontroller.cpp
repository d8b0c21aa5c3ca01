/*
 * Counts from the start time and, on each timer tick past the limit, asks the processor manager
 * for the deferred blocked stop. init sets the start and starts the timer; clear only stops it.
 */
#include "agent/shutdowncontroller.h"

#include "commands/processorcommand.h"
#include "commands/processormanager.h"
#include "foundation/logsystem.h"

ShutdownController::ShutdownController(Clock clock, int checkIntervalMs, qint64 limitMs)
    : QObject(nullptr)
    , m_clock(std::move(clock))
    , m_checkIntervalMs(checkIntervalMs)
    , m_limitMs(limitMs)
    , m_timer(this)
{
    connect(&m_timer, &QTimer::timeout, this, &ShutdownController::onTimerTimeout);
}

ShutdownController::~ShutdownController()
{
    m_timer.disconnect(this);
}

void ShutdownController::resetStartTime()
{
    const QDateTime now = m_clock();
    QMutexLocker lock(&m_startTimeMutex);
    m_startTime = now;
}

bool ShutdownController::init()
{
    resetStartTime();
    m_timer.setInterval(m_checkIntervalMs);
    m_timer.start();
    return true;
}

void ShutdownController::clear()
{
    m_timer.stop();
}

QDateTime ShutdownController::startTime() const
{
    QMutexLocker lock(&m_startTimeMutex);
    return m_startTime;
}

bool ShutdownController::isRunning() const
{
    return m_timer.isActive();
}

void ShutdownController::onTimerTimeout()
{
    const qint64 elapsed = startTime().msecsTo(m_clock());
    // Exactly at the limit nothing happens; with the defaults, a tick 24 h plus 1 ms after the
    // start issues the stop, and since the timer keeps running, the stop is issued again at each
    // later tick.
    if (elapsed <= m_limitMs)
        return;
    LogSystem::instance()->debug(
        QStringLiteral("ShutdownController::onTimerTimeout"), QStringLiteral("Restarting time..."));
    if (ProcessorManager *manager = ProcessorManager::instance())
        manager->deferredSet(BLOCKED_STOP_COMMAND, QVariant());
}
