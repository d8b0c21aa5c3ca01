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
    // The end is followed from the manager's thread on, after everything queued to it before: an
    // end it reports from then on is this run's; a late one of an earlier run (a stop that found
    // nothing running) reaches only that run's handler.
    QMetaObject::invokeMethod(
        manager.data(),
        [this, manager, station, run] {
            {
                QMutexLocker state(&m_stateMutex);
                if (run != m_run || !m_watching)
                    return;
                m_finishedConnection = connect(
                    manager.data(), &NpManager::reconfigurationFinished, this,
                    [this, run](QString errors) { onRunFinished(run, errors); }, Qt::QueuedConnection);
            }
            if (station)
                station->startReconfigure();
            else
                manager->onReconfigureDevice();
        },
        Qt::QueuedConnection);
}

CommandResult UpdateNetworkConfigProcessor::endAtOnce()
{
    {
        QMutexLocker state(&m_stateMutex);
        m_watching = false;
        m_result = COMMAND_ERROR;
    }
    debug("onReconfigurationFinished", QStringLiteral("Reconfiguration processed devs: "));
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

void UpdateNetworkConfigProcessor::watch(const QSharedPointer<NpManager>& manager)
{
    {
        QMutexLocker state(&m_stateMutex);
        m_watched = manager;
    }
    connect(manager.data(), &NpManager::reconfigurationProgress, this, &UpdateNetworkConfigProcessor::onUpdateProgress,
            Qt::QueuedConnection);
    connect(this, &UpdateNetworkConfigProcessor::stopReconfiguration, manager.data(),
            static_cast<void (NpManager::*)()>(&NpManager::stopReconfigureDevice), Qt::QueuedConnection);
}

// Under the state mutex.
void UpdateNetworkConfigProcessor::unwatch()
{
    NpManager* manager = m_watched.data();
    disconnect(m_finishedConnection);
    disconnect(manager, &NpManager::reconfigurationProgress, this, &UpdateNetworkConfigProcessor::onUpdateProgress);
    disconnect(this, &UpdateNetworkConfigProcessor::stopReconfiguration, manager,
               static_cast<void (NpManager::*)()>(&NpManager::stopReconfigureDevice));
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
    m_watching = false;
    unwatch();
    if (m_result != COMMAND_CANCELLED)
        m_result = errors.isEmpty() ? COMMAND_OK : COMMAND_ERROR;
    const CommandResult result = m_result;
    const QString processed = m_processedStations;
    state.unlock();
    debug("onReconfigurationFinished", QStringLiteral("Reconfiguration processed devs: ") + processed);
    finish(result);
}

CommandResult UpdateNetworkConfigProcessor::stop()
{
    {
        QMutexLocker state(&m_stateMutex);
        m_result = COMMAND_CANCELLED;
    }
    emit stopReconfiguration();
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
