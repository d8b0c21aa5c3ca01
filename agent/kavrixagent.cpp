#include "agent/kavrixagent.h"

#include "agent/abstractreconfigurationcontroller.h"
#include "agent/armcommandinitializationcontroller.h"
#include "agent/kavrixmapmanager.h"
#include "agent/parametertrapsender1strategy.h"
#include "agent/parametertrapsender2strategy.h"
#include "agent/stationtrapsender1strategy.h"
#include "agent/stationtrapsender2strategy.h"
#include "agent/tarvexsnmpagentx.h"
#include "agent/trapsenderstrategy.h"
#include "commands/iresetstarttimeobserver.h"
#include "commands/paramtrapcurrentsourceprocessor.h"
#include "commands/processormanager.h"
#include "commands/stationtrapcurrentsourceprocessor.h"
#include "discovery/npconfigholder.h"
#include "discovery/npmanager.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/constants.h"
#include "foundation/isettings.h"
#include "foundation/logsystem.h"
#include "foundation/secrets.h"
#include "foundation/settingsglobal.h"
#include "foundation/zipmanager.h"
#include "mib/mibbuilder.h"
#include "model/codec/dataconverter.h"
#include "model/aparameter.h"
#include "model/map.h"
#include "model/npnetwork.h"
#include "model/setter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "snmp/snmpmibentry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>

using np::network::NpConfigHolder;

namespace {

const QString LOG_BRANCH = QStringLiteral("log");
const QString DAYS_KEY = QStringLiteral("days");
const QString MAX_SIZE_KEY = QStringLiteral("max_size_per_day");
const QString APPLICATION_VERSION = QStringLiteral("2.2.0");
// Worker threads of the SNMP agent.
const unsigned int SNMP_THREADS = 5;

void initError(const char *text)
{
    qCritical().noquote() << "KavrixAgent::init" << text;
}

QString logSetting(const ISettings *settings, const QString &key)
{
    return settings ? SettingsGlobal::instance()->value(key, LOG_BRANCH, settings->settingsName()).toString()
                    : QString();
}

} // namespace

KavrixAgent::KavrixAgent(ISettings *settings, IConnectionTypeProcessor *connectionTypeProcessor,
    const QString &logFolder, const QString &descriptionFolder, const QString &mapFolder)
    : QObject(nullptr)
    , m_settings(settings)
    , m_connectionTypeProcessor(connectionTypeProcessor)
    , m_fileLogSaver(DEFAULT_LOG_DAYS, DEFAULT_LOG_SIZE_PER_DAY, logFolder)
    , m_descriptionFolder(descriptionFolder)
    , m_mapFolder(mapFolder)
{
    connect(SettingsGlobal::instance(), &SettingsGlobal::modified, this, &KavrixAgent::onSettingsChanged,
        Qt::QueuedConnection);
    qDebug().noquote() << "Init log saver...";
    LogSystem::instance()->addSaver(QStringLiteral("DefaultFileLogSaver"), &m_fileLogSaver);
    LogSystem::instance()->debug(QStringLiteral("LogSystem::LogSystem"),
        QStringLiteral("~~~~~~~ ") + QStringLiteral(" :^: ") + tr("СТАРТ ПРИЛОЖЕНИЯ, ТЕКУЩАЯ ВЕРСИЯ")
            + QStringLiteral(" :^: ") + APPLICATION_NAME + QStringLiteral(" ") + APPLICATION_VERSION
            + QStringLiteral(" ~~~~~~~"));
    DataConverter::setSwapBytes();
    Setter::instance();
    ZipManager::instance();
    std::srand(uint(QTime::currentTime().msec()));
}

KavrixAgent::~KavrixAgent()
{
    disconnect(SettingsGlobal::instance(), &SettingsGlobal::modified, this, &KavrixAgent::onSettingsChanged);
    ZipManager::clear();
    Setter::release();
    LogSystem::instance()->removeSaver(QStringLiteral("DefaultFileLogSaver"));
    LogSystem::release();
}

void KavrixAgent::setCommandInitializationController(ArmCommandInitializationController *controller)
{
    m_commandInitializationController = controller;
}

void KavrixAgent::setReconfigurationController(AbstractReconfigurationController *controller)
{
    m_reconfigurationController = controller;
}

void KavrixAgent::setResetStartTimeObserver(IResetStartTimeObserver *observer)
{
    m_resetStartTimeObserver = observer;
}

void KavrixAgent::setStaticMibBuilder(MibBuilder *builder)
{
    m_staticMibBuilder = builder;
}

int KavrixAgent::logDays() const
{
    bool ok = false;
    const uint days = logSetting(m_settings, DAYS_KEY).toUInt(&ok);
    return ok ? int(days) : DEFAULT_LOG_DAYS;
}

qint64 KavrixAgent::logSizePerDay() const
{
    bool ok = false;
    const qint64 size = logSetting(m_settings, MAX_SIZE_KEY).toLongLong(&ok);
    return ok ? size : DEFAULT_LOG_SIZE_PER_DAY;
}

bool KavrixAgent::init()
{
    qDebug().noquote() << "Init log-file...";
    m_fileLogSaver.setDays(logDays());
    m_fileLogSaver.setMaxSize(logSizePerDay());
    qDebug().noquote() << "Starting KAVRIX agent init...";
    if (!m_commandInitializationController || !m_staticMibBuilder || !m_reconfigurationController) {
        qCritical().noquote()
            << "ERROR: Cannot init KAVRIX agent. There are no command init controller or static "
               "mib builder or reconfiguration controller";
        return false;
    }
    qDebug() << "Main QThread address: " << QThread::currentThread();
    m_snmpAgent = TarvexSnmpAgentx::instance();
    m_trapNotifier.setTarget(m_snmpAgent);
    createTrapStrategies();

    qDebug().noquote() << "Init np.dat...";
    NpConfigHolder *holder = NpConfigHolder::instance();
    holder->setBaseFolder(m_descriptionFolder);
    holder->setSubFolder(QString());
    holder->setNpDatPassword(
        Secrets::value(Secrets::NP_DAT_PASSWORD, QLatin1String(NpConfigHolder::BUILT_IN_NP_DAT_PASSWORD)));
    holder->setConfigsDatPassword(Secrets::value(
        Secrets::CONFIGS_DAT_PASSWORD, QLatin1String(NpConfigHolder::BUILT_IN_CONFIGS_DAT_PASSWORD)));
    holder->init();

    initMapManager();
    if (!initCommands())
        return false;

    KavrixMapManager *mapManager = KavrixMapManager::instance();
    m_reconfigurationController->moveToThread(mapManager->thread());
    m_reconfigurationController->setMapManager(mapManager);
    m_reconfigurationController->init();
    if (!startSnmpAgent())
        return false;
    // A stored map leaves most of what its load allocated (descriptions, records) free in the model
    // thread's heap: given back to the system once the agent serves, not on the way to its first answer.
    malloc_trim(0);
    return true;
}

void KavrixAgent::createTrapStrategies()
{
    QSharedPointer<TrapSenderStrategy> station(
        new TrapSenderStrategy(TrapSenderStrategy::STATION_SOURCE_KEY, m_settings));
    station->add(QSharedPointer<StationTrapSender1Strategy>::create(&m_trapNotifier));
    station->add(QSharedPointer<StationTrapSender2Strategy>::create(&m_trapNotifier));
    QSharedPointer<TrapSenderStrategy> parameter(
        new TrapSenderStrategy(TrapSenderStrategy::PARAMETER_SOURCE_KEY, m_settings));
    parameter->add(QSharedPointer<ParameterTrapSender1Strategy>::create(&m_trapNotifier));
    parameter->add(QSharedPointer<ParameterTrapSender2Strategy>::create(&m_trapNotifier));
    KavrixMapManager *mapManager = KavrixMapManager::instance();
    mapManager->setStationTrapStrategy(station);
    mapManager->setParameterTrapStrategy(parameter);
    m_stationTrapStrategy = station;
    m_parameterTrapStrategy = parameter;
}

void KavrixAgent::initMapManager()
{
    qDebug().noquote() << "Init map manager...";
    KavrixMapManager *mapManager = KavrixMapManager::instance();
    mapManager->setFolder(m_mapFolder);
    mapManager->setSettings(m_settings);
    mapManager->setConnectionTypeProcessor(m_connectionTypeProcessor);
    // The board's settings controller saves the map before it copies it to flash.
    if (auto *board = dynamic_cast<ArmSettingsController *>(m_settings))
        board->setMapStore(mapManager);
    if (m_settings)
        m_settings->removeMapMarker();
    mapManager->requestInit();
    mapManager->waitInitialized();
    // Without the map the marker stays removed: the next start then finds the load unfinished.
    if (mapManager->map(KavrixMapManager::MAP_NAME) && m_settings)
        m_settings->createMapMarkerFile();
}

bool KavrixAgent::initCommands()
{
    qDebug().noquote() << "Init internal command processor...";
    ArmCommandInitializationController *commands = m_commandInitializationController;
    commands->setTrapAddressUpdater(this);
    commands->setMapManager(KavrixMapManager::instance());
    if (m_resetStartTimeObserver)
        commands->resetStartTimeSubject().attach(m_resetStartTimeObserver);
    commands->stopSubject().attach(this);
    commands->restartSubject().attach(this);
    if (!commands->init()) {
        initError(" Can not init command handlers");
        return false;
    }
    if (auto *processor = qobject_cast<ParamTrapCurrentSourceProcessor *>(
            commands->processor(PARAM_TRAP_CURRENT_SOURCE_COMMAND)))
        processor->setStrategy(m_parameterTrapStrategy);
    if (auto *processor = qobject_cast<StationTrapCurrentSourceProcessor *>(
            commands->processor(STATION_TRAP_CURRENT_SOURCE_COMMAND)))
        processor->setStrategy(m_stationTrapStrategy);
    return true;
}

bool KavrixAgent::startSnmpAgent()
{
    qDebug().noquote() << "Init SNMP agent...";
    QString address;
    if (!m_settings || !m_settings->readIp(address)) {
        initError(" Can not get own address");
        return false;
    }
    const quint16 port = ArmSettingsController::snmpPort(m_settings->settingsName());
    // A fresh list for every start: the SNMP agent owns what it is handed, started or not.
    QList<SnmpMibEntry *> entries;
    if (!m_staticMibBuilder->build(entries)) {
        initError(" Can not build static mibs");
        return false;
    }
    const QString general
        = address + QStringLiteral("; ") + QString::number(port) + QStringLiteral("; ") + PRODUCT_OID;
    LogSystem::instance()->debug(
        QStringLiteral("KavrixAgent::init"), QStringLiteral("General parameters: ") + general);
    if (!m_snmpAgent->start(QHostAddress(address), port, APPLICATION_NAME, APPLICATION_VERSION, PRODUCT_OID,
            entries, SNMP_THREADS, TarvexSnmpAgentx::readCommunity(), TarvexSnmpAgentx::writeCommunity())) {
        qCritical().noquote() << "TarvexSnmpAgent start -FAIL. General parameters: " + general;
        return false;
    }
    updateTrapAddresses();
    m_snmpAgent->sendColdStartNotification();
    KavrixMapManager::instance()->setTrapNotifier(&m_trapNotifier);
    LogSystem::instance()->debug(
        QStringLiteral("KavrixAgent::init"), QStringLiteral("TarvexSnmpAgent start -OK"));
    return true;
}

void KavrixAgent::clear()
{
    LogSystem::instance()->debug(QStringLiteral("KavrixAgent::clear"), QStringLiteral("Clearing KAVRIX+..."));
    KavrixMapManager::instance()->setTrapNotifier(nullptr);
    // No trap reaches the SNMP agent from here on, also none in the middle of being sent.
    m_trapNotifier.setTarget(nullptr);
    stopRequests();
    // The model thread lets the maps go and starts no more commands before the processors go.
    const QList<QPointer<QObject>> model = modelObjects();
    clearMapManager();
    TarvexSnmpAgentx::release();
    m_snmpAgent = nullptr;
    if (ArmCommandInitializationController *commands = m_commandInitializationController) {
        if (m_resetStartTimeObserver)
            commands->resetStartTimeSubject().detach(m_resetStartTimeObserver);
        commands->stopSubject().detach(this);
        commands->restartSubject().detach(this);
        commands->clear();
    }
    ProcessorManager::release();
    if (auto *board = dynamic_cast<ArmSettingsController *>(m_settings))
        board->setMapStore(nullptr);
    // The SNMP agent (its workers joined), the processors and their manager go now, and with the
    // processors the network they held.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The network's manager gives its port back through the transport facade as it goes: the model
    // ends in its thread before the transport is cleared.
    runInModelThread([model] { deleteModel(model); });
    KavrixMapManager::release();
    NpConfigHolder::release();
    qCritical().noquote() << "KAVRIX+ is normally cleared.";
}

void KavrixAgent::stopRequests()
{
    if (!m_snmpAgent || !m_snmpAgent->isStarted())
        return;
    // A long command (a generation, a rebuild) ends at its next step; the SNMP agent then waits for
    // the requests that objects are carrying out.
    ProcessorManager::instance()->stopCurrentCommand();
    m_snmpAgent->stop();
}

QList<QPointer<QObject>> KavrixAgent::modelObjects()
{
    QList<QPointer<QObject>> objects;
    const QSharedPointer<qel_core::network::Map> map = KavrixMapManager::instance()->map(KavrixMapManager::MAP_NAME);
    const QSharedPointer<np::network::NpNetwork> network
        = map ? map->network().objectCast<np::network::NpNetwork>() : QSharedPointer<np::network::NpNetwork>();
    if (!network)
        return objects;
    objects.append(network->npManager().data());
    for (const QSharedPointer<np::network::TarvexNpDevice> &device : network->npDevices()) {
        objects.append(device.data());
        for (const QSharedPointer<np::network::TarvexNpBlock> &block : device->npBlocks()) {
            objects.append(block.data());
            for (const QSharedPointer<qel_core::network::AParameter> &parameter : block->parameters())
                objects.append(parameter.data());
        }
    }
    return objects;
}

void KavrixAgent::deleteModel(const QList<QPointer<QObject>> &objects)
{
    // Each deletion may queue those of the parts it held, and a part held elsewhere goes once that
    // holder lets it go: rounds until the last one is gone, however large the network.
    const auto gone = [](const QPointer<QObject> &o) { return o.isNull(); };
    while (!std::all_of(objects.cbegin(), objects.cend(), gone)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::yieldCurrentThread();
    }
}

void KavrixAgent::clearMapManager()
{
    KavrixMapManager *mapManager = KavrixMapManager::instance();
    QThread *mainThread = thread();
    QPointer<AbstractReconfigurationController> reconfiguration = m_reconfigurationController;
    runInModelThread([mapManager, mainThread, reconfiguration] {
        mapManager->clearSafe();
        // The controller comes home before the map manager's thread ends, so a later init can
        // move it into the next one.
        if (reconfiguration && reconfiguration->thread() == QThread::currentThread()) {
            reconfiguration->onStopReconfigureTimer();
            reconfiguration->moveToThread(mainThread);
        }
    });
}

void KavrixAgent::runInModelThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(KavrixMapManager::instance(), work, Qt::BlockingQueuedConnection);
}

void KavrixAgent::runInOwnThread(const char *slot)
{
    QMetaObject::invokeMethod(
        this, slot, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void KavrixAgent::stop()
{
    runInOwnThread("stopSafe");
}

void KavrixAgent::restart()
{
    runInOwnThread("restartSafe");
}

void KavrixAgent::updateTrapAddresses()
{
    runInOwnThread("updateTrapAddressesSafe");
}

void KavrixAgent::stopSafe()
{
    if (m_snmpAgent && m_snmpAgent->isStarted())
        emit quitAgent();
}

void KavrixAgent::restartSafe()
{
    if (!m_snmpAgent || !m_snmpAgent->isStarted())
        return;
    clear();
    if (!init())
        emit quitAgent();
}

void KavrixAgent::updateTrapAddressesSafe()
{
    if (!m_snmpAgent || !m_settings)
        return;
    QStringList addresses;
    m_settings->trapAddresses(addresses);
    m_snmpAgent->updateTrapAddresses(addresses);
}

void KavrixAgent::onSettingsChanged(QString key, QString branch, QString storage)
{
    if (!m_settings || storage != m_settings->settingsName() || branch != LOG_BRANCH)
        return;
    if (key == DAYS_KEY)
        m_fileLogSaver.setDays(logDays());
    else if (key == MAX_SIZE_KEY)
        m_fileLogSaver.setMaxSize(logSizePerDay());
}
