/*
 * Keeps the program's map of the network model in a thread of its own, behind a singleton created
 * on first use. Init runs in that thread through requestInit. It registers the NP network type and
 * loads the stored map file, or builds a default map with one NP network. It then either loads
 * that network from the settings or reapplies the acknowledged settings, and starts controlling
 * it. waitInitialized polls until that run has ended. A mutex guards the map, builder and loader
 * tables and the injected collaborators, so callers copy out what they need and work unlocked;
 * release queues the clear and the deletion, then waits for the thread.
 */
#include "agent/kavrixmapmanager.h"

#include "agent/trapproduction.h"
#include "agent/trapsenderstrategy.h"
#include "discovery/npmanager.h"
#include "discovery/npnetworkloader.h"
#include "discovery/npsettingsnetworkdatasource.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "discovery/tarvexnpnetworkbuilder.h"
#include "foundation/atomicfile.h"
#include "foundation/constants.h"
#include "foundation/isettings.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "model/map.h"
#include "model/networkbuilder.h"
#include "model/networkloader.h"
#include "model/npnetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>


using qel_core::network::ANetwork;
using qel_core::network::Map;
using qel_core::network::NetworkBuilder;
using qel_core::network::NetworkLoader;

namespace {

const QString MAP_FILE_EXTENSION = QStringLiteral(".map");
const QString NP_NETWORK_NAME = QStringLiteral("Сеть PDH (NP)");
// Written as the root's saver attribute on save; reconfigurex passes it to the loader as the tag
// "saver::1.2".
const QString SAVER_VERSION = QStringLiteral("1.2");
// Prefix joined with a saver version to form the tags the network loaders receive; loadMap joins
// it with the file's own saver attribute.
const QString SAVER_TAG = QStringLiteral("saver::");

// Both helpers forward to the LogSystem singleton, with the calling method's name as who.
void debug(const QString& who, const QString& what)
{
    LogSystem::instance()->debug(who, what);
}

void error(const QString& who, const QString& what)
{
    LogSystem::instance()->error(who, what);
}

// Maps are deleted in their own thread, whichever thread lets the last reference go.
QSharedPointer<Map> newMap(qint32 id, const QString& name, const QString& image, QThread* thread)
{
    QSharedPointer<Map> map(new Map(id, name, image), &QObject::deleteLater);
    // A map built outside the manager's thread is moved there, so its deleteLater and queued
    // signals are handled by that thread's event loop.
    if (map->thread() != thread)
        map->moveToThread(thread);
    return map;
}

} // namespace

// Name of the one map the agent uses: the default map's name, the root tag loadMap accepts and the
// file base name saveMap writes.
const QString KavrixMapManager::MAP_NAME = QStringLiteral("map");
QAtomicPointer<KavrixMapManager> KavrixMapManager::s_instance;
QMutex KavrixMapManager::s_instanceMutex;

KavrixMapManager* KavrixMapManager::instance()
{
    // Double-checked creation: the acquire load serves the usual case without the mutex, and the
    // second load under the mutex keeps two racing callers from both creating a manager. After
    // release() the next call creates a new one.
    KavrixMapManager* manager = s_instance.loadAcquire();
    if (!manager) {
        QMutexLocker lock(&s_instanceMutex);
        manager = s_instance.loadAcquire();
        if (!manager) {
            manager = new KavrixMapManager;
            s_instance.storeRelease(manager);
        }
    }
    return manager;
}

void KavrixMapManager::release()
{
    KavrixMapManager* manager = nullptr;
    {
        QMutexLocker lock(&s_instanceMutex);
        // Taking the pointer out under the mutex makes a second release return at once and lets
        // instance() build a fresh manager.
        manager = s_instance.fetchAndStoreOrdered(nullptr);
    }
    if (!manager)
        return;
    QThread* thread = manager->m_thread;
    // Queued in order: the clear runs before the deletion, both in the manager's thread, whose end
    // the deletion asks for.
    QMetaObject::invokeMethod(manager, "clearSafe", Qt::QueuedConnection);
    manager->deleteLater();
    // Nothing of the model outlives the release: the thread has run its last deletions when it ends.
    if (thread != QThread::currentThread())
        thread->wait();
}

KavrixMapManager::KavrixMapManager(QObject* parent)
    : QObject(parent)
    , m_thread(new QThread)
{
    // Registered so these types can travel through queued signal and slot calls.
    qRegisterMetaType<CONST_CHARS>("CONST_CHARS");
    qel_core::network::registerClientReasonType();
    m_thread->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    // The QThread object keeps the creating thread's affinity, so its own deletion is queued there
    // once it has finished.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater, Qt::QueuedConnection);
    // From here on every queued call and deleteLater of the manager runs in m_thread.
    moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
}

KavrixMapManager::~KavrixMapManager()
{
    // Only asks the thread to quit; release() does the waiting.
    m_thread->quit();
}

// Each setter and getter takes m_mutex, so any thread may call them while the manager's thread
// reads the same fields.
void KavrixMapManager::setFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
}

QString KavrixMapManager::folder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

void KavrixMapManager::setSettings(ISettings* settings)
{
    QMutexLocker lock(&m_mutex);
    m_settings = settings;
}

ISettings* KavrixMapManager::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void KavrixMapManager::setConnectionTypeProcessor(IConnectionTypeProcessor* processor)
{
    QMutexLocker lock(&m_mutex);
    m_connectionTypeProcessor = processor;
}

void KavrixMapManager::setStationTrapStrategy(const QSharedPointer<TrapSenderStrategy>& strategy)
{
    QMutexLocker lock(&m_mutex);
    m_stationTrapStrategy = strategy;
}

void KavrixMapManager::setParameterTrapStrategy(const QSharedPointer<TrapSenderStrategy>& strategy)
{
    QMutexLocker lock(&m_mutex);
    m_parameterTrapStrategy = strategy;
}

void KavrixMapManager::setTrapNotifier(ITrapNotifier* notifier)
{
    QMutexLocker lock(&m_mutex);
    m_trapNotifier = notifier;
}

ITrapNotifier* KavrixMapManager::trapNotifier() const
{
    QMutexLocker lock(&m_mutex);
    return m_trapNotifier;
}

void KavrixMapManager::requestInit()
{
    // Runs initSafe at once in the manager's thread, otherwise queues it there; the caller does
    // not wait for it.
    if (QThread::currentThread() == thread())
        initSafe();
    else
        QMetaObject::invokeMethod(this, "initSafe", Qt::QueuedConnection);
}

void KavrixMapManager::waitInitialized()
{
    // initSafe holds m_initMutex for its whole run, so this lock also waits out a run in progress.
    // m_initialized is set even when init logged an error, and stays false if init is never
    // requested.
    forever {
        {
            QMutexLocker lock(&m_initMutex);
            if (m_initialized)
                return;
        }
        QThread::msleep(100);
    }
}

void KavrixMapManager::requestClear()
{
    if (QThread::currentThread() == thread())
        clearSafe();
    else
        QMetaObject::invokeMethod(this, "clearSafe", Qt::QueuedConnection);
}

bool KavrixMapManager::saveMapToXml(qint32 id)
{
    // From the manager's own thread the save runs directly, since a blocking queued call to that
    // same thread would never be delivered; from elsewhere the caller blocks until the result
    // comes back.
    if (QThread::currentThread() == thread())
        return saveMapToXmlSafe(id);
    bool saved = false;
    QMetaObject::invokeMethod(this, "saveMapToXmlSafe", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, saved),
                              Q_ARG(qint32, id));
    return saved;
}

QSharedPointer<Map> KavrixMapManager::map(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    for (const QSharedPointer<Map>& map : m_maps) {
        // The hook runs once per map inspected, with m_mutex held; the first map whose name
        // matches is returned.
        if (m_lookupHook)
            m_lookupHook();
        if (map->name() == name)
            return map;
    }
    return QSharedPointer<Map>();
}

void KavrixMapManager::setLookupHook(const std::function<void()>& hook)
{
    m_lookupHook = hook;
}

bool KavrixMapManager::isModified() const
{
    // True when the manager's flag is set (a map was created or a map signalled a change) or any
    // map reports itself modified; mapList's copy lets each check run unlocked.
    if (m_modified)
        return true;
    for (const QSharedPointer<Map>& map : mapList()) {
        if (map->isModified())
            return true;
    }
    return false;
}

bool KavrixMapManager::saveAllMaps()
{
    // Id 0 stands for every map; newId never hands out 0.
    return saveMapToXml(0);
}

void KavrixMapManager::resetModified()
{
    m_modified = false;
    for (const QSharedPointer<Map>& map : mapList())
        map->resetModified();
}

QList<QSharedPointer<Map>> KavrixMapManager::mapList() const
{
    QMutexLocker lock(&m_mutex);
    return m_maps.values();
}

bool KavrixMapManager::addNetworkType(const NetworkType& type, const QSharedPointer<NetworkBuilder>& builder,
                                      const QSharedPointer<NetworkLoader>& loader)
{
    bool added = false;
    {
        QMutexLocker lock(&m_mutex);
        // The first registration of a type id wins, and a null builder or loader is refused; in
        // both cases none of the three tables changes.
        if (!m_builders.contains(type.id) && builder && loader) {
            m_builders.insert(type.id, builder);
            m_networkTypes.append(type);
            m_loaders.insert(type.id, loader);
            added = true;
        }
    }
    const QString who = QStringLiteral("KavrixMapManager::addNetworkType");
    if (added) {
        debug(who, QStringLiteral("Successfully append new network type!"));
    } else {
        // Each flag reads 1 when its pointer is null: a valid builder with a missing loader logs
        // "builder is null (0) loader is null (1)".
        debug(who, QStringLiteral("builder is null (") + (builder ? "0" : "1") + QStringLiteral(") loader is null (")
                       + (loader ? "0" : "1") + QStringLiteral(") builder does not contain type: ") + type.name);
    }
    return added;
}

int KavrixMapManager::newId()
{
    QMutexLocker lock(&m_mutex);
    // Skips 0 and every id in use without moving past the returned id: with maps 1 and 2 and the
    // counter at 1 it returns 3, and keeps returning 3 until a map with id 3 is inserted.
    while (m_idCounter == 0 || m_maps.contains(m_idCounter))
        ++m_idCounter;
    return m_idCounter;
}

void KavrixMapManager::initSafe()
{
    // Held until m_initialized is set, so waitInitialized never sees a half-done init.
    QMutexLocker initLock(&m_initMutex);
    const QString who = QStringLiteral("KavrixMapManager::initSafe");
    // Creates the device builder singleton that clearSafe releases.
    np::network::TarvexNpDeviceBuilder::instance();
    registerNpNetworkType();
    loadStoredMaps();
    // The lambda lets each failure log and leave early while still reaching m_initialized below.
    [&] {
        const QSharedPointer<Map> map = this->map(MAP_NAME);
        if (!map) {
            error(who, QStringLiteral("Map is not initialized! Please, check file structure ") + MAP_FILE_NAME);
            return;
        }
        const QSharedPointer<ANetwork> network = map->network();
        if (!network) {
            error(who, QStringLiteral("Can not get network"));
            return;
        }
        const QSharedPointer<np::network::NpNetwork> npNetwork = network.dynamicCast<np::network::NpNetwork>();
        if (!npNetwork) {
            error(who, QStringLiteral("Can not get np network"));
            return;
        }
        // Whether the map file brought a manager decides the path. Without one, reconfigurex loads
        // the network from the settings and recaptures the port. With one, the acknowledged
        // settings are applied and the port is recaptured below.
        const bool hadManager = !npNetwork->manager().isNull();
        if (!hadManager)
            reconfigurex();
        const QSharedPointer<qel_core::network::AManager> manager = npNetwork->manager();
        if (!manager) {
            error(who, QStringLiteral("There are no manager"));
            return;
        }
        np::network::NpManager* npManager = qobject_cast<np::network::NpManager*>(manager.data());
        if (!npManager) {
            error(who, QStringLiteral("Can not get np manager"));
            return;
        }
        if (hadManager)
            applyAcknowledgedSettings(npNetwork, *npManager);
        // Whatever init itself changed is not counted as a change waiting to be saved.
        resetModified();
        // UniqueConnection keeps a repeated init from delivering each report twice.
        connect(npNetwork.data(), &ANetwork::makeClientsReport, this, &KavrixMapManager::onMakeClientsReport,
                Qt::UniqueConnection);
        npManager->onControlNetwork(true);
        if (hadManager)
            recapturePort(*npManager);
        checkRoutingTable(*npNetwork);
    }();
    m_initialized = true;
}

void KavrixMapManager::registerNpNetworkType()
{
    // The processor is copied and the lock dropped before addNetworkType and settings() run, since
    // both take the same mutex.
    IConnectionTypeProcessor* connectionType;
    {
        QMutexLocker lock(&m_mutex);
        connectionType = m_connectionTypeProcessor;
    }
    NetworkType type;
    type.id = NP_NETWORK_TYPE;
    type.name = NP_NETWORK_NAME;
    // On a repeated init, addNetworkType refuses the type and these new builder and loader objects
    // are dropped.
    addNetworkType(type, QSharedPointer<NetworkBuilder>(new np::network::TarvexNpNetworkBuilder(settings(), connectionType)),
                   QSharedPointer<NetworkLoader>(new np::network::NpNetworkLoader));
}

// The stored map holds the periods and the time-out as they were at its last save, while commands
// 18, 19 and 28 write theirs to the settings at once: what the agent acknowledged last wins.
void KavrixMapManager::applyAcknowledgedSettings(const QSharedPointer<np::network::NpNetwork>& network,
                                                 np::network::NpManager& manager)
{
    np::network::NpManagerItem item;
    NpSettingsNetworkDataSource source(network, settings());
    // Nothing changes without settings or without a manager entry in them. The two periods are
    // always applied; the timeout only when it is positive.
    if (!settings() || !source.getManagerInfo(QString(), item))
        return;
    manager.setUpdatePeriod(item.update);
    manager.setReconfigurePeriod(item.reconfigure);
    if (item.timeout > 0)
        manager.setTimeoutEverywhere(item.timeout);
}

void KavrixMapManager::recapturePort(np::network::NpManager& manager)
{
    // The port name is read before it is emptied, then that same port is captured again.
    const QString port = manager.tranceiver();
    manager.setTranceiverName(QString());
    manager.captureTransceiver(port, true);
}

void KavrixMapManager::checkRoutingTable(ANetwork& network)
{
    np::network::NpNetwork* npNetwork = qobject_cast<np::network::NpNetwork*>(&network);
    ISettings* settings = this->settings();
    // Without settings an empty text is decoded.
    const QString text
        = settings ? SettingsGlobal::instance()
                         ->value(ROUTING_TABLE_KEY, QStringLiteral("configuration/network-configuration"),
                                 settings->settingsName())
                         .toString()
                   : QString();
    // Only an NP network whose table fails to decode is logged, under initSafe's name.
    if (npNetwork && !npNetwork->routingTable().decode(text))
        debug(QStringLiteral("KavrixMapManager::initSafe"),
              QStringLiteral("Routing table is not configured in the ") + MAP_FILE_NAME);
}

void KavrixMapManager::loadStoredMaps()
{
    const QString folder = this->folder();
    // Without a folder no map is loaded or created, and initSafe then logs that the map is
    // missing.
    if (folder.isEmpty())
        return;
    const QString fileName = folder + QDir::separator() + MAP_FILE_NAME;
    if (QFile::exists(fileName)) {
        debug(QStringLiteral("KavrixMapManager::loadStoredMap"), QStringLiteral("Начинаю парсить сохраненные файлы карт"));
        debug(QStringLiteral("KavrixMapManager::loadStoredMaps"),
              QStringLiteral("Current parsing map: ") + LogSystem::SEPARATOR + fileName);
        // A failed load falls back to the default map inside createMap.
        createMap(fileName, true);
        resetModified();
    } else {
        debug(QStringLiteral("KavrixMapManager::loadStoredMaps"), QStringLiteral("Creating new map..."));
        // QString() as the second argument picks the name-and-image overload that builds the
        // default map, not the bool overload.
        createMap(MAP_NAME, QString());
    }
}

void KavrixMapManager::createMap(const QString& fileName, bool load)
{
    const QString who = QStringLiteral("KavrixMapManager::createMap");
    QSharedPointer<Map> map;
    if (load) {
        debug(who, QStringLiteral("Loading map file: ") + fileName);
        // A refused load (a map already held), a missing file and a parse error all end in the
        // fallback below.
        map = loadMap(fileName, QStringList());
        if (map) {
            insertMap(map);
            connectMapSignals(map.data());
            // A loaded map leaves m_modified alone; only its later signals set it.
            emit modified();
            return;
        }
    } else {
        debug(who, QStringLiteral("Creating default map..."));
        createMap(MAP_NAME, QString());
        return;
    }
    debug(who, QStringLiteral("Detected problem with file: ") + fileName + QStringLiteral(" . Creating default map..."));
    createMap(MAP_NAME, QString());
}

void KavrixMapManager::createMap(const QString& name, const QString& image)
{
    // newId is taken before insertMap, which is what marks the id as used.
    const QSharedPointer<Map> map = newMap(newId(), name, image, thread());
    insertMap(map);
    // A newly created map counts as unsaved.
    m_modified = true;
    connectMapSignals(map.data());
    emit modified();
    debug(QStringLiteral("KavrixMapManager::createMap"), QStringLiteral("Creating default network..."));
    // Without a registered NP builder the map stays without a network.
    createNetwork(NP_NETWORK_TYPE, 0, NETWORK_NAME, map);
}

void KavrixMapManager::insertMap(const QSharedPointer<Map>& map)
{
    QMutexLocker lock(&m_mutex);
    // A map with the same id is replaced.
    m_maps.insert(map->id(), map);
}

QSharedPointer<ANetwork> KavrixMapManager::createNetwork(int type, int segment, const QString& name,
                                                         const QSharedPointer<Map>& map)
{
    const QSharedPointer<NetworkBuilder> builder = this->builder(type);
    if (!builder)
        return QSharedPointer<ANetwork>();
    // The network's id comes from the map's own counter; its name is set after the build.
    const QSharedPointer<ANetwork> network = builder->build(map->newId(), QString(), segment, nullptr);
    if (network) {
        network->setName(name);
        emit modified();
        // Signal to signal: a network change is passed on as modified() without setting
        // m_modified, unlike a map change, which goes through newModified.
        connect(network.data(), &ANetwork::networkModified, this, &KavrixMapManager::modified);
        map->setNetwork(network);
    }
    return network;
}

void KavrixMapManager::connectMapSignals(Map* map)
{
    connect(map, &Map::modified, this, &KavrixMapManager::newModified);
    // Client reports from the map are passed on unchanged as clientReport.
    connect(map, &Map::makeClientReport, this, &KavrixMapManager::clientReport);
}

void KavrixMapManager::newModified()
{
    m_modified = true;
    emit modified();
}

QSharedPointer<NetworkBuilder> KavrixMapManager::builder(int type) const
{
    QMutexLocker lock(&m_mutex);
    return m_builders.value(type);
}

QSharedPointer<NetworkLoader> KavrixMapManager::loader(int type) const
{
    QMutexLocker lock(&m_mutex);
    return m_loaders.value(type);
}

void KavrixMapManager::reconfigurex()
{
    const QString who = QStringLiteral("KavrixMapManager::reconfigurex");
    debug(QStringLiteral("KavrixMapManager::initSafe"), QStringLiteral("Reconfiguring default network..."));
    // result is false on any early exit, otherwise whatever loadNetwork returned; reconfiguredx is
    // emitted either way.
    const bool result = [&] {
        const QSharedPointer<Map> map = this->map(MAP_NAME);
        if (!map) {
            error(who, QStringLiteral("Cannot get map: ") + LogSystem::SEPARATOR + MAP_NAME);
            return false;
        }
        const QSharedPointer<NetworkLoader> loader = this->loader(NP_NETWORK_TYPE);
        if (!loader)
            return false;
        const QSharedPointer<np::network::NpNetwork> network = map->network().dynamicCast<np::network::NpNetwork>();
        if (!network) {
            error(who, QStringLiteral("Cannot get np network: ") + LogSystem::SEPARATOR + MAP_NAME);
            return false;
        }
        NpSettingsNetworkDataSource source(network, settings());
        np::network::NpNetworkLoader* npLoader = dynamic_cast<np::network::NpNetworkLoader*>(loader.data());
        if (!npLoader) {
            error(who, QStringLiteral("Cannot load NP-network from settings: ") + LogSystem::SEPARATOR + network->name());
            return false;
        }
        debug(who, QStringLiteral("Loading np network from settings..."));
        // The tag carries the current saver version, as a freshly saved file would.
        const bool loaded = npLoader->loadNetwork(network, source, QStringList{SAVER_TAG + SAVER_VERSION});
        np::network::NpManager* manager = qobject_cast<np::network::NpManager*>(network->manager().data());
        // A missing or unconnected manager is logged but leaves the result unchanged; an existing
        // manager still has its port recaptured.
        if (!manager || !manager->connectedDevice())
            error(who, QStringLiteral("ERROR!!! Manager is not connected with device!"));
        if (manager)
            recapturePort(*manager);
        return loaded;
    }();
    emit reconfiguredx(result);
}

void KavrixMapManager::clearSafe()
{
    QHash<qint32, QSharedPointer<Map>> maps;
    QHash<int, QSharedPointer<NetworkBuilder>> builders;
    QHash<int, QSharedPointer<NetworkLoader>> loaders;
    {
        QMutexLocker lock(&m_mutex);
        // The tables are swapped into locals under the mutex, so the maps, builders and loaders
        // are let go after it is released; each map's deleteLater is then queued in this thread.
        maps.swap(m_maps);
        builders.swap(m_builders);
        loaders.swap(m_loaders);
        m_networkTypes.clear();
    }
    // Only the tables and the device builder are cleared; m_initialized and m_modified keep their
    // values.
    np::network::TarvexNpDeviceBuilder::release();
}

void KavrixMapManager::closeMaps()
{
    QHash<qint32, QSharedPointer<Map>> maps;
    QMutexLocker lock(&m_mutex);
    maps.swap(m_maps);
    // The maps go after the lock: their deletion is queued in this thread.
    lock.unlock();
}

void KavrixMapManager::onMakeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values)
{
    // Reports become traps only for the map "map", and only when that map has a network.
    const QSharedPointer<Map> map = this->map(MAP_NAME);
    const QSharedPointer<ANetwork> network = map ? map->network() : QSharedPointer<ANetwork>();
    if (!network)
        return;
    QSharedPointer<TrapSenderStrategy> station;
    QSharedPointer<TrapSenderStrategy> parameter;
    {
        QMutexLocker lock(&m_mutex);
        // The copies keep both strategies alive through produce even if a setter replaces them
        // meanwhile; either may be null if it was never set.
        station = m_stationTrapStrategy;
        parameter = m_parameterTrapStrategy;
    }
    trapproduction::produce(reason, values, *network, station.data(), parameter.data());
}

QString KavrixMapManager::mapFilePath(const QString& name) const
{
    // Folder "data" and name "map" give "data/map.map"; the separator is always '/'.
    return folder() + QLatin1Char('/') + name + MAP_FILE_EXTENSION;
}

QSharedPointer<Map> KavrixMapManager::loadMap(const QString& fileName, QStringList tags)
{
    const QString who = QStringLiteral("KavrixMapManager::loadMap");
    {
        QMutexLocker lock(&m_mutex);
        // Only one map may be held: with any map present nothing is read, and the lock is dropped
        // before logging.
        if (!m_maps.isEmpty()) {
            lock.unlock();
            debug(who, QStringLiteral("Вы не можете загружать более одной карты."));
            return QSharedPointer<Map>();
        }
    }
    QFile file(fileName);
    if (!file.exists()) {
        debug(who, QStringLiteral("Файл не существует, карта не будет загружена: ") + LogSystem::SEPARATOR + fileName);
        return QSharedPointer<Map>();
    }
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QSharedPointer<Map>();
    const QDomElement root = document.documentElement();
    if (root.tagName() != MAP_NAME)
        return QSharedPointer<Map>();
    const QSharedPointer<Map> map
        = newMap(newId(), QFileInfo(fileName).baseName(), root.attribute(QStringLiteral("image")), thread());
    // tags is a copy, so the caller's list is untouched; a file saved with saver="1.2" adds
    // "saver::1.2".
    tags.append(SAVER_TAG + root.attribute(QStringLiteral("saver")));
    // The scan ends at the first child that is not a network element, so networks after any other
    // node are not read; non-NP networks are skipped.
    for (QDomNode node = root.firstChild(); node.isElement() && node.toElement().tagName() == QLatin1String("network");
         node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (element.attribute(QStringLiteral("type")) != QLatin1String("NP"))
            continue;
        const QSharedPointer<ANetwork> network = loadNpNetwork(element, tags);
        // A network that fails to load is left out, and the map is returned even without one.
        if (network) {
            map->setNetwork(network);
            debug(QStringLiteral("QELCore: MapManager"),
                  QStringLiteral("network added to map:") + LogSystem::SEPARATOR + network->name());
        }
    }
    debug(who, QStringLiteral("Карта загружена: ") + LogSystem::SEPARATOR + map->name());
    return map;
}

QSharedPointer<ANetwork> KavrixMapManager::loadNpNetwork(const QDomElement& element, const QStringList& tags)
{
    const QSharedPointer<NetworkBuilder> builder = this->builder(NP_NETWORK_TYPE);
    const QSharedPointer<NetworkLoader> loader = this->loader(NP_NETWORK_TYPE);
    if (!builder || !loader)
        return QSharedPointer<ANetwork>();
    const QString who = QStringLiteral("KavrixMapManager::loadNpNetwork");
    debug(who, QStringLiteral("Loading np network from XML..."));
    const QSharedPointer<ANetwork> network = loader->loadNetwork(builder, element, tags);
    if (!network) {
        debug(who, QStringLiteral("Cannot load NP-network: ") + LogSystem::SEPARATOR
                       + element.attribute(QStringLiteral("name")));
    }
    return network;
}

bool KavrixMapManager::saveMapToXmlSafe(qint32 id)
{
    // Without a folder nothing is written and the save counts as a success.
    if (folder().isEmpty())
        return true;
    if (id != 0) {
        QSharedPointer<Map> map;
        {
            QMutexLocker lock(&m_mutex);
            map = m_maps.value(id);
        }
        // An unknown id counts as saved.
        return !map || saveMap(map);
    }
    const QList<QSharedPointer<Map>> maps = mapList();
    bool saved = true;
    for (const QSharedPointer<Map>& map : maps) {
        if (map->id() != 0)
            saved = saveMapToXml(map->id()) && saved;
    }
    // With no maps held, the stored map file is removed, and the result is whether that removal
    // worked.
    if (maps.isEmpty()) {
        const QString fileName = mapFilePath(MAP_NAME);
        if (QFile::exists(fileName))
            saved = QFile::remove(fileName);
    }
    return saved;
}

bool KavrixMapManager::saveMap(const QSharedPointer<Map>& map)
{
    // The file is named after the map, not its id.
    const QString fileName = mapFilePath(map->name());
    QSharedPointer<QDomDocument> document(new QDomDocument);
    document->insertBefore(document->createProcessingInstruction(QStringLiteral("xml"),
                                                                 QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                           document->firstChild());
    QDomElement root = document->createElement(MAP_NAME);
    root.setAttribute(QStringLiteral("saver"), SAVER_VERSION);
    document->appendChild(root);
    const QSharedPointer<ANetwork> network = map->network();
    const QSharedPointer<NetworkLoader> loader = this->loader(NP_NETWORK_TYPE);
    // Only an NP network is written; otherwise the file holds just the root element.
    if (network && qobject_cast<np::network::NpNetwork*>(network.data()) && loader)
        loader->save(network, document, root);
    debug(QStringLiteral("KavrixMapManager::saveMapToXml"), QStringLiteral("Saving XML DOM into file: ") + fileName);
    // The old file stays until the new one is complete; a failed write leaves the map modified.
    QString reason;
    // toByteArray(1) indents each nesting level by one space.
    if (!AtomicFile::write(fileName, document->toByteArray(1), &reason)) {
        error(QStringLiteral("KavrixMapManager::saveMap"),
              QStringLiteral("Can not open/create file: ") + fileName + LogSystem::SEPARATOR + reason);
        return false;
    }
    // Only the map's own flag is cleared; the manager's m_modified stays set.
    map->resetModified();
    return true;
}
