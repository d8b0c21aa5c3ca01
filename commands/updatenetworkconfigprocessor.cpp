#include "commands/updatenetworkconfigprocessor.h"

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>

using np::network::NpManager;
using np::network::TarvexNpDevice;

namespace {

void debug(const char* method, const QString& text)
{
    LogSystem::instance()->debug(QStringLiteral("UpdateNetworkConfigProcessor::") + QLatin1String(method), text);
}

} // namespace

UpdateNetworkConfigProcessor::UpdateNetworkConfigProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                           QObject* parent)
    : ProcessorNetwork(network, parent)
{
}

UpdateNetworkConfigProcessor::~UpdateNetworkConfigProcessor() = default;

CommandResult UpdateNetworkConfigProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult UpdateNetworkConfigProcessor::setx(const QVariant& value)
{
    checkFields();
    QMutexLocker locker(&m_mutex);
    quint32 run;
    {
        QMutexLocker state(&m_stateMutex);
        run = ++m_run;
        m_watching = true;
        m_progress = 0;
        m_processedStations.clear();
        m_result = COMMAND_OK;
    }
    const QSharedPointer<np::network::NpNetwork> network = m_network.objectCast<np::network::NpNetwork>();
    const QSharedPointer<NpManager> manager = m_manager;
    if (!network || !manager)
        return endAtOnce();
    int address = 0;
    bool ok = false;
    const int number = value.isNull() ? 0 : value.toInt(&ok);
    if (ok && number >= 0 && number <= 255)
        address = number;

    if (network->segment().contains(quint8(address))) {
        debug("setx", QStringLiteral("Updating station address=") + QString::number(address));
        const QSharedPointer<TarvexNpDevice> station = network->deviceByAddress(quint8(address));
        if (!station) {
            LogSystem::instance()->error(QStringLiteral("UpdateNetworkConfigProcessor::setx"),
                                         QStringLiteral("Can not find station by address=") + QString::number(address));
            return endAtOnce();
        }
        {
            QMutexLocker state(&m_stateMutex);
            m_processedStations = station->addressString();
        }
        start(manager, station, run);
        return COMMAND_OK;
    }

    QString processed;
    for (const QSharedPointer<TarvexNpDevice>& station : network->segmentNpDevices())
        processed += station->addressString() + QStringLiteral(", ");
    {
        // Set before the run starts: its end may be handled before this call returns.
        QMutexLocker state(&m_stateMutex);
        m_processedStations = processed;
    }
    debug("setx", QStringLiteral("Updating all stations in segment: ") + processed);
    start(manager, QSharedPointer<TarvexNpDevice>(), run);
    return COMMAND_OK;
}

void UpdateNetworkConfigProcessor::start(
    const QSharedPointer<NpManager>& manager, const QSharedPointer<TarvexNpDevice>& station, quint32 run)
{
    watch(manager);
    QMetaObject::invokeMethod(
        manager.data(), [this, manager, station, run] { begin(manager, station, run); }, Qt::QueuedConnection);
}

void UpdateNetworkConfigProcessor::begin(
    const QSharedPointer<NpManager>& manager, const QSharedPointer<TarvexNpDevice>& station, quint32 run)
{
    QMutexLocker state(&m_stateMutex);
    if (run != m_run || !m_watching)
        return;
    if (m_result == COMMAND_CANCELLED) {
        // Stopped before the manager got to it: nothing of the run has started.
        endRun(state);
        return;
    }
    m_begunRun = run;
    // The end is followed from here on, after everything queued to the manager before: an end it
    // reports from now on is this run's.
    m_finishedConnection = connect(
        manager.data(), &NpManager::reconfigurationFinished, this,
        [this, run](QString errors) { onRunFinished(run, errors); }, Qt::QueuedConnection);
    state.unlock();
    // At once rather than through the station's own queued request, so that a stop from now on
    // meets the running reconfiguration.
    manager->startReconfiguration(station.data());
}

CommandResult UpdateNetworkConfigProcessor::endAtOnce()
{
    QMutexLocker state(&m_stateMutex);
    m_result = COMMAND_ERROR;
    endRun(state);
    return COMMAND_ERROR;
}

void UpdateNetworkConfigProcessor::endRun(QMutexLocker& state)
{
    m_watching = false;
    unwatch();
    const CommandResult result = m_result;
    const QString processed = m_processedStations;
    state.unlock();
    debug("onReconfigurationFinished", QStringLiteral("Reconfiguration processed devs: ") + processed);
    finish(result);
}

void UpdateNetworkConfigProcessor::watch(const QSharedPointer<NpManager>& manager)
{
    {
        QMutexLocker state(&m_stateMutex);
        m_watched = manager;
    }
    connect(manager.data(), &NpManager::reconfigurationProgress, this, &UpdateNetworkConfigProcessor::onUpdateProgress,
            Qt::QueuedConnection);
}

// Under the state mutex.
void UpdateNetworkConfigProcessor::unwatch()
{
    disconnect(m_finishedConnection);
    if (m_watched)
        disconnect(m_watched.data(), &NpManager::reconfigurationProgress, this,
                   &UpdateNetworkConfigProcessor::onUpdateProgress);
    m_watched.reset();
}

void UpdateNetworkConfigProcessor::onUpdateProgress(qint8 percent, QString text)
{
    Q_UNUSED(text)
    QMutexLocker state(&m_stateMutex);
    if (m_watching)
        m_progress = quint8(percent);
}

void UpdateNetworkConfigProcessor::onRunFinished(quint32 run, QString errors)
{
    QMutexLocker state(&m_stateMutex);
    // A report while stations are still queued is not the end of this run.
    if (run != m_run || !m_watching || !m_watched || m_watched->isReconfiguring())
        return;
    if (m_result != COMMAND_CANCELLED)
        m_result = errors.isEmpty() ? COMMAND_OK : COMMAND_ERROR;
    endRun(state);
}

CommandResult UpdateNetworkConfigProcessor::stop()
{
    QSharedPointer<NpManager> manager;
    quint32 run;
    {
        QMutexLocker state(&m_stateMutex);
        m_result = COMMAND_CANCELLED;
        manager = m_watched;
        run = m_run;
    }
    if (!manager)
        return COMMAND_OK;
    // Passed on only while its run is the one the manager started last: a run not started yet sees
    // the stop when it begins, and a later run is not the one this stop was meant for.
    QMetaObject::invokeMethod(
        manager.data(),
        [this, manager, run] {
            {
                QMutexLocker state(&m_stateMutex);
                if (run != m_begunRun)
                    return;
            }
            manager->stopReconfigureDevice();
        },
        Qt::QueuedConnection);
    return COMMAND_OK;
}

bool UpdateNetworkConfigProcessor::progress(quint8& percent)
{
    QMutexLocker state(&m_stateMutex);
    percent = m_progress;
    return true;
}

bool UpdateNetworkConfigProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand UpdateNetworkConfigProcessor::type() const
{
    return UPDATE_NETWORK_CONFIG_COMMAND;
}
