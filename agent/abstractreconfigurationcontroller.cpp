#include "agent/abstractreconfigurationcontroller.h"

#include "agent/kavrixmapmanager.h"
#include "commands/processorcommand.h"
#include "commands/processormanager.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/isettings.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "model/anetwork.h"
#include "model/map.h"
#include "model/setter.h"
#include "model/tarvexnpdevice.h"

#include <QDebug>
#include <QThread>

using qel_core::network::ANetwork;
using qel_core::network::ClientReasonType;
using qel_core::network::Map;

const QString AbstractReconfigurationController::UPDATE_ON_STARTUP_KEY
    = QStringLiteral("update-network-on-startup");
const QString AbstractReconfigurationController::UPDATING_PERIOD_KEY
    = QStringLiteral("network-updating-period");
const QString AbstractReconfigurationController::LAST_RECONFIGURATION_KEY
    = QStringLiteral("last_network_reconfiguration_time");
const QString AbstractReconfigurationController::NEED_REBUILD_PROPERTY
    = QStringLiteral("need_rebuild_after_online");

namespace {

const int MINUTE_MS = 60000;
const ClientReasonType ONLINE_CHANGE_DEVICE_REASON = ClientReasonType(0x4000400);

void initError(const char *text)
{
    qCritical().noquote() << "AbstractReconfigurationController::safeInit" << text;
}

QSharedPointer<ANetwork> mapNetwork(KavrixMapManager *manager)
{
    const QSharedPointer<Map> map
        = manager ? manager->map(KavrixMapManager::MAP_NAME) : QSharedPointer<Map>();
    return map ? map->network() : QSharedPointer<ANetwork>();
}

} // namespace

AbstractReconfigurationController::AbstractReconfigurationController(Clock clock)
    : QObject(nullptr)
    , m_timer(new QTimer(this))
    , m_clock(std::move(clock))
{
    connect(m_timer, &QTimer::timeout, this, &AbstractReconfigurationController::onTimerTimeout);
}

AbstractReconfigurationController::~AbstractReconfigurationController()
{
    m_timer->disconnect(this);
}

bool AbstractReconfigurationController::init()
{
    QMetaObject::invokeMethod(this, "safeInit", Qt::BlockingQueuedConnection);
    return m_initResult;
}

void AbstractReconfigurationController::clear()
{
    QMetaObject::invokeMethod(this, "safeClear", Qt::BlockingQueuedConnection);
}

void AbstractReconfigurationController::setMapManager(KavrixMapManager *manager)
{
    m_mapManager = manager;
}

void AbstractReconfigurationController::setSettings(ISettings *settings)
{
    m_settings = settings;
}

int AbstractReconfigurationController::timerInterval() const
{
    return m_timer->interval();
}

bool AbstractReconfigurationController::timerActive() const
{
    return m_timer->isActive();
}

void AbstractReconfigurationController::safeInit()
{
    m_initResult = false;
    if (!m_mapManager)
        return initError(" KavrixMapManager is not specified!");
    if (!m_settings)
        return initError(" ISettings is not specified!");
    const QSharedPointer<Map> map = m_mapManager->map(KavrixMapManager::MAP_NAME);
    if (!map) {
        qCritical().noquote() << "AbstractReconfigurationController::safeInit"
                              << " Can not get a map by name " + KavrixMapManager::MAP_NAME;
        return;
    }
    const QSharedPointer<ANetwork> network = map->network();
    if (!network)
        return initError(" Can not get network from the map");
    const QSharedPointer<np::network::NpManager> manager
        = network->manager().dynamicCast<np::network::NpManager>();
    if (!manager)
        return initError(" Can not cast manager to NpManager");
    m_npManager = manager;

    connect(network.data(), &ANetwork::makeClientsReport, this,
        &AbstractReconfigurationController::onMakeClientsReport);
    connect(manager.data(), &np::network::NpManager::startReconfigureTimer, this,
        &AbstractReconfigurationController::onStartReconfigureTimer);
    connect(manager.data(), &np::network::NpManager::stopReconfigureTimer, this,
        &AbstractReconfigurationController::onStopReconfigureTimer);
    connect(manager.data(), &np::network::NpManager::reconfigurationFinished, this,
        &AbstractReconfigurationController::onReconfigurationFinished);

    m_timer->setInterval(manager->reconfigurePeriod() * MINUTE_MS);
    if (manager->networkControl())
        m_timer->start();
    if (unsignedSetting(UPDATE_ON_STARTUP_KEY, NETWORK_CONFIGURATION_BRANCH) != 0)
        processStartupInitialization();
    QMetaObject::invokeMethod(manager.data(), "onGuaranteeUpdate", Qt::QueuedConnection);
    m_initResult = true;
}

void AbstractReconfigurationController::safeClear()
{
    const QSharedPointer<np::network::NpManager> manager = npManager();
    if (!manager)
        return;
    disconnect(manager.data(), &np::network::NpManager::startReconfigureTimer, this,
        &AbstractReconfigurationController::onStartReconfigureTimer);
    disconnect(manager.data(), &np::network::NpManager::stopReconfigureTimer, this,
        &AbstractReconfigurationController::onStopReconfigureTimer);
    disconnect(manager.data(), &np::network::NpManager::reconfigurationFinished, this,
        &AbstractReconfigurationController::onReconfigurationFinished);
}

void AbstractReconfigurationController::startTimer(const np::network::NpManager &manager)
{
    m_timer->setInterval(manager.reconfigurePeriod() * MINUTE_MS);
    m_timer->start();
}

void AbstractReconfigurationController::onStartReconfigureTimer()
{
    if (const QSharedPointer<np::network::NpManager> manager = npManager())
        startTimer(*manager);
}

void AbstractReconfigurationController::onStopReconfigureTimer()
{
    m_timer->stop();
}

void AbstractReconfigurationController::onTimerTimeout()
{
    const QSharedPointer<np::network::NpManager> manager = npManager();
    if (!manager || manager->reconfigurePeriod() == 0)
        return;
    LogSystem::instance()->debug(QStringLiteral("AbstractReconfigurationController::onTimerTimeout"),
        QStringLiteral("Started segment reconfiguration."));
    reconfigure(0);
}

void AbstractReconfigurationController::onReconfigurationFinished(QString error)
{
    LogSystem::instance()->debug(
        QStringLiteral("AbstractReconfigurationController::onReconfigurationFinished"),
        QStringLiteral("Reconfiguration result: ") + (error.isEmpty() ? QStringLiteral("OK") : error));
    processReconfigurationResult(error);
}

void AbstractReconfigurationController::onMakeClientsReport(ClientReasonType reason, QList<QVariant> values)
{
    if (reason != ONLINE_CHANGE_DEVICE_REASON || values.size() < 3)
        return;
    const QSharedPointer<ANetwork> network = mapNetwork(m_mapManager);
    if (!network)
        return;
    bool converts = false;
    const int id = values.at(0).toInt(&converts);
    if (!converts)
        return;
    const QSharedPointer<np::network::TarvexNpDevice> device
        = network->device(id).dynamicCast<np::network::TarvexNpDevice>();
    if (!device)
        return;
    const quint8 address = device->networkAddress();
    const bool online = values.at(1).toBool();
    const QVariant needRebuild = device->property(NEED_REBUILD_PROPERTY.toLatin1().constData());
    const bool rebuildAsked = needRebuild.isValid() && needRebuild.toInt() > 0;
    if (!online || !(device->blocks().isEmpty() || rebuildAsked))
        return;
    if (network->segment().contains(address))
        reconfigure(address);
    Setter::setProperty(device.data(), NEED_REBUILD_PROPERTY, 0);
}

void AbstractReconfigurationController::executeStartupReconfigurationIfNeed()
{
    if (!m_settings)
        return;
    const qint64 period = unsignedSetting(UPDATING_PERIOD_KEY, CONTROL_MANAGEMENT_BRANCH);
    const QDateTime stored
        = QDateTime::fromString(SettingsGlobal::instance()
                                    ->value(LAST_RECONFIGURATION_KEY, QString(), m_settings->settingsName())
                                    .toString(),
            DATE_TIME_FORMAT);
    if (stored.isValid()) {
        // Whole minutes since 1970 of each moment; the distance counts either way.
        const qint64 minutes = qAbs(now().toSecsSinceEpoch() / 60 - stored.toSecsSinceEpoch() / 60);
        if (minutes < period)
            return;
    }
    LogSystem::instance()->debug(
        QStringLiteral("AbstractReconfigurationController::executeStartupReconfigurationIfNeed"),
        QStringLiteral("Started segment reconfiguration."));
    reconfigure(0);
}

void AbstractReconfigurationController::reconfigure(int address)
{
    issue(UPDATE_NETWORK_CONFIG_COMMAND, address);
}

void AbstractReconfigurationController::issue(ProcessorCommand command, const QVariant &value)
{
    // Deferred commands run in the processors' own thread, never in the model's.
    QMetaObject::invokeMethod(ProcessorManager::instance(), "deferredSet", Qt::QueuedConnection,
        Q_ARG(ProcessorCommand, command), Q_ARG(QVariant, value));
}

uint AbstractReconfigurationController::unsignedSetting(const QString &key, const QString &branch) const
{
    if (!m_settings)
        return 0;
    return SettingsGlobal::instance()->value(key, branch, m_settings->settingsName()).toString().toUInt();
}
