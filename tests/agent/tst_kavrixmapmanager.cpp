// The map manager in its own thread and its map file: start-up outcomes, the file's outer layer
// read and written, saving across threads, closing and clearing, the id rule and the network types.
// A recording loader and builder of the NP type stand in for the real ones where only the outer
// layer matters.

#include "agent/kavrixmapmanager.h"
#include "agent/stationtrapsender1strategy.h"
#include "agent/trapsenderstrategy.h"
#include "agentfixture.h"
#include "mapmanagerlife.h"
#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "model/map.h"
#include "model/networkbuilder.h"
#include "model/networkloader.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/model/logcollector.h"
#include "tests/tools/filesizelimit.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <future>
#include <thread>

using qel_core::network::ANetwork;
using qel_core::network::Map;
using np::network::NpNetwork;

namespace {

// Name registered with the NP type, both by the rig and by the tests that register a type again;
// the addNetworkType log lines that the tests expect quote it word for word.
const QString NP_TYPE_NAME = QStringLiteral("Сеть PDH (NP)");

// Ignores its third and fourth arguments. Every network it builds is an NpNetwork with the given
// id and name, and all of them share one connection type processor.
class FakeBuilder : public qel_core::network::NetworkBuilder
{
public:
    QSharedPointer<ANetwork> build(int id, const QString& name, int, QObject*) override
    {
        // Stateless, and it outlives every network.
        static ConnectionTypeProcessor connectionType;
        return QSharedPointer<ANetwork>(new NpNetwork(id, name, 0, &connectionType));
    }
};

// Builds a network from the element's id and name (with a manager when the element has
// "manager", on the port of "interface"; nothing for "broken") and writes id, name and type.
class FakeLoader : public qel_core::network::NetworkLoader
{
public:
    // Each element's name and the tags are recorded under the mutex before anything else, so an
    // element marked "broken" still appears in loaded() although no network comes back. The
    // manager calls this in its own thread while the test reads the records from the main thread.
    QSharedPointer<ANetwork> loadNetwork(QSharedPointer<qel_core::network::NetworkBuilder> builder,
                                         const QDomNode& node, const QStringList& tags) override
    {
        const QDomElement e = node.toElement();
        {
            QMutexLocker lock(&m_mutex);
            m_loaded << e.attribute(QStringLiteral("name"));
            m_tags << tags;
        }
        // A null network makes the manager log "Cannot load NP-network" for that name and leaves
        // the map without a network (the "network not loaded" row).
        if (e.hasAttribute(QStringLiteral("broken")))
            return QSharedPointer<ANetwork>();
        // An element without "id" gets 0 from toInt().
        const QSharedPointer<ANetwork> network
            = builder->build(e.attribute(QStringLiteral("id")).toInt(), e.attribute(QStringLiteral("name")), 0, nullptr);
        // ensureManager() creates the manager if the network has none; the cast assumes an NP
        // manager. Without "interface" the transceiver name is empty, as in routingTableCheck.
        if (e.hasAttribute(QStringLiteral("manager"))) {
            network->ensureManager().dynamicCast<np::network::NpManager>()->setTranceiverName(
                e.attribute(QStringLiteral("interface")));
        }
        return network;
    }
    // Writes only name and type, never id or the manager. A round trip through this loader
    // therefore keeps just those two attributes, which roundTripIsByteExact relies on.
    void save(QSharedPointer<ANetwork> network, QSharedPointer<QDomDocument> document, QDomNode parent) override
    {
        QDomElement e = document->createElement(QStringLiteral("network"));
        e.setAttribute(QStringLiteral("name"), network->name());
        e.setAttribute(QStringLiteral("type"), network->protocol());
        parent.appendChild(e);
    }
    // Returns a copy taken under the lock, so the caller never touches the list while the manager
    // thread appends to it.
    QStringList loaded() const
    {
        QMutexLocker lock(&m_mutex);
        return m_loaded;
    }
    QList<QStringList> tags() const
    {
        QMutexLocker lock(&m_mutex);
        return m_tags;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    QStringList m_loaded;
    QList<QStringList> m_tags;
};

// Runs f in the manager's thread and returns only once it has finished. Networks live in that
// thread, so calls such as objectClientReport and setName go through here. With a blocking queued
// connection, calling this from the manager's own thread would deadlock.
template <typename F>
void inManagerThread(KavrixMapManager* manager, F f)
{
    QMetaObject::invokeMethod(manager, f, Qt::BlockingQueuedConnection);
}

// An empty array means the file is missing or could not be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A manager on a settings storage in a temporary folder, which is also its map folder; with the
// recording loader and builder registered for the NP type unless asked otherwise.
struct Rig
{
    // Provides the temporary folder that serves as both the settings storage and the map folder.
    // The folder goes when the rig goes, so files must be read before that.
    TestSettings settings;
    // Raw pointer; teardown is handed to destroy() in the destructor rather than done here.
    KavrixMapManager* manager = new KavrixMapManager;
    // Shared with the manager so that the test can still read what it loaded after init.
    QSharedPointer<FakeLoader> loader {new FakeLoader};

    // The fakes are registered before init, so init's own attempt to register the NP type is
    // refused and the fakes stay in use; defaultMapWithoutFile expects that refusal in the log.
    // With fakes false, init registers the manager's own NP type.
    explicit Rig(bool fakes = true)
    {
        manager->setFolder(settings.folder());
        manager->setSettings(&settings);
        if (fakes) {
            KavrixMapManager::NetworkType type;
            type.id = KavrixMapManager::NP_NETWORK_TYPE;
            type.name = NP_TYPE_NAME;
            manager->addNetworkType(type, QSharedPointer<FakeBuilder>::create(), loader);
        }
    }
    ~Rig() { destroy(manager); }

    // The manager writes map.map in this folder because setFolder received the same path.
    QString mapFile() const { return settings.folder() + QStringLiteral("/map.map"); }
    // On a failed open, QVERIFY marks the test failed and returns from this helper only, so the
    // caller goes on.
    void writeMapFile(const QByteArray& content) const
    {
        QFile file(mapFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The start-up is requested asynchronously; the result is what waitInitialized reports for the
    // manager.
    bool init()
    {
        manager->requestInit();
        return waitInitialized(manager);
    }
    // Null when there is no map named "map", as after closeMaps or when no folder is set.
    QSharedPointer<ANetwork> network() const
    {
        const QSharedPointer<Map> map = manager->map(QStringLiteral("map"));
        return map ? map->network() : QSharedPointer<ANetwork>();
    }
};

} // namespace

class TestKavrixMapManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singletonInItsThread();
    void defaultMapWithoutFile();
    void defaultMapFromSettings();
    void storedMapRoundTrip();
    void acknowledgedSettingsWinOverStoredMap();
    void mapFiles_data();
    void mapFiles();
    void storedNetworkWithManager();
    void routingTableCheck();
    void reportsBecomeTraps();
    void noFolderNoMap();
    void newIdRule();
    void networkTypeRegisteredOnce();
    void reconfigurexWithoutMap();
    void roundTripIsByteExact();
    void saveAfterClosingMapsRemovesFile();
    void failedSaveKeepsOldFileAndModifiedFlag();
    void saveFromWorkerBlocksUntilWritten();
    void clearDropsEverything();
    void mapLookupWhileMapsChange();
};

void TestKavrixMapManager::initTestCase()
{
    // Attributes are written in hash order: one order for the whole run.
    qSetGlobalQHashSeed(0);
}

// instance() gives one object living in a thread of its own. release() removes both the object and
// its thread later, not at once, hence the QTRY checks. A later instance() builds a fresh manager
// with a running thread.
void TestKavrixMapManager::singletonInItsThread()
{
    KavrixMapManager* first = KavrixMapManager::instance();
    QCOMPARE(KavrixMapManager::instance(), first);
    QCOMPARE(first->thread()->objectName(), QStringLiteral("thread_KavrixMapManager"));
    QVERIFY(first->thread()->isRunning());
    // The instance must have registered these type names: queued connections that carry them into
    // or out of the manager thread need that.
    QVERIFY(QMetaType::type("CONST_CHARS") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("qel_core::network::ClientReasonType") != QMetaType::UnknownType);
    QPointer<KavrixMapManager> gone = first;
    QPointer<QThread> thread = first->thread();
    KavrixMapManager::release();
    QTRY_VERIFY(gone.isNull());
    QTRY_VERIFY(thread.isNull());
    KavrixMapManager* second = KavrixMapManager::instance();
    QVERIFY(second->thread()->isRunning());
    thread = second->thread();
    KavrixMapManager::release();
    QTRY_VERIFY(thread.isNull());
}

// With no map file, a default map and network are built without calling the loader. Nothing is
// saved, even though the manager reports itself modified.
void TestKavrixMapManager::defaultMapWithoutFile()
{
    Rig rig;
    LogCollector log;
    QSignalSpy reconfigured(rig.manager, &KavrixMapManager::reconfiguredx);
    QVERIFY(rig.init());
    const QSharedPointer<Map> map = rig.manager->map(QStringLiteral("map"));
    QVERIFY(map);
    // Ids come from the newId rule: with no map the next id is 1, so the map gets 1 and the
    // default network the next one, 2.
    QCOMPARE(map->id(), 1);
    QCOMPARE(map->thread(), rig.manager->thread());
    QVERIFY(rig.network());
    QCOMPARE(rig.network()->name(), QStringLiteral("NpNetwork"));
    QCOMPARE(rig.network()->id(), 2);
    QVERIFY(rig.loader->loaded().isEmpty());
    // The stand-in loader cannot fill the network from the settings: it stays without manager.
    QTRY_COMPARE(reconfigured.size(), 1);
    // The first argument of reconfiguredx is the success flag.
    QCOMPARE(reconfigured.first().first().toBool(), false);
    QTRY_VERIFY(log.records().contains("KavrixMapManager::loadStoredMaps|Creating new map..."));
    QTRY_VERIFY(log.records().contains("KavrixMapManager::initSafe|Reconfiguring default network..."));
    QTRY_VERIFY(log.records().contains(
        "KavrixMapManager::reconfigurex|Cannot load NP-network from settings:  :^: NpNetwork"));
    QTRY_VERIFY(log.records().contains("KavrixMapManager::initSafe|There are no manager"));
    QTRY_VERIFY(log.records().contains("KavrixMapManager::addNetworkType|builder is null (0) loader is null (0) "
                                       "builder does not contain type: Сеть PDH (NP)"));
    QVERIFY(rig.manager->isModified());
    // Nothing is written at start-up.
    QVERIFY(!QFile::exists(rig.mapFile()));
}

// With the real NP type, the default network is filled from the settings. Address 7, the port text
// and the segment "7,9" yield two devices, at 7 and 9, plus a manager with network control.
void TestKavrixMapManager::defaultMapFromSettings()
{
    Rig rig(false);
    // Static so that it outlives every network the rigs build.
    static ConnectionTypeProcessor connectionType;
    rig.manager->setConnectionTypeProcessor(&connectionType);
    const QString device = QStringLiteral("configuration/device-configuration");
    rig.settings.set(NP_ADDRESS_KEY, device, 7);
    rig.settings.set(NP_TYPE_KEY, device, QStringLiteral("ETHERNET\\127.0.0.1"));
    rig.settings.set(NETWORK_SEGMENT_KEY, QStringLiteral("configuration/network-configuration"), QStringLiteral("7,9"));
    LogCollector log;
    QSignalSpy reconfigured(rig.manager, &KavrixMapManager::reconfiguredx);
    QVERIFY(rig.init());
    const QSharedPointer<Map> map = rig.manager->map(QStringLiteral("map"));
    QVERIFY(map);
    QCOMPARE(map->id(), 1);
    const QSharedPointer<NpNetwork> network = rig.network().dynamicCast<NpNetwork>();
    QVERIFY(network);
    QCOMPARE(network->name(), QStringLiteral("NpNetwork"));
    QTRY_COMPARE(reconfigured.size(), 1);
    QCOMPARE(reconfigured.first().first().toBool(), true);
    QTRY_VERIFY(log.records().contains("KavrixMapManager::reconfigurex|Loading np network from settings..."));
    QList<int> addresses;
    for (const QSharedPointer<np::network::TarvexNpDevice>& d : network->npDevices())
        addresses << d->networkAddress();
    // Sorted because only the set of addresses is checked, not the order of the devices.
    std::sort(addresses.begin(), addresses.end());
    QCOMPARE(addresses, (QList<int>{7, 9}));
    const QSharedPointer<np::network::NpManager> manager = network->npManager();
    QVERIFY(manager);
    QVERIFY(manager->networkControl());
    // The port that the settings name is captured in the deferred form.
    QCOMPARE(manager->tranceiver(), QStringLiteral("ETHERNET\\127.0.0.1"));
    // isRestoring shows that the port is only named here; the restore timer is what opens it
    // later.
    QVERIFY(manager->isRestoring());
    QVERIFY(!QFile::exists(rig.mapFile()));
}

// The first rig builds the network from the settings and saves it; the second loads that file with
// the real loader. Three devices and the stored port must come back, a second save must give the
// same bytes, and no reconfiguration from the settings may happen.
void TestKavrixMapManager::storedMapRoundTrip()
{
    static ConnectionTypeProcessor connectionType;
    QByteArray saved;
    {
        Rig rig(false);
        rig.manager->setConnectionTypeProcessor(&connectionType);
        rig.settings.set(NP_TYPE_KEY, QStringLiteral("configuration/device-configuration"),
                         QStringLiteral("ETHERNET\\127.0.0.2"));
        rig.settings.set(NETWORK_SEGMENT_KEY, QStringLiteral("configuration/network-configuration"),
                         QStringLiteral("1,2,3"));
        QVERIFY(rig.init());
        rig.manager->saveMapToXml(0);
        // Read inside the block, because the temporary folder goes with the rig.
        saved = readFile(rig.mapFile());
    }
    // The saver attribute is "1.2" in every file written.
    QVERIFY(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map saver=\"1.2\">\n <network "));
    QVERIFY(saved.contains("type=\"NP\""));
    QVERIFY(saved.contains("\n  <manager "));

    Rig rig(false);
    rig.manager->setConnectionTypeProcessor(&connectionType);
    rig.writeMapFile(saved);
    LogCollector log;
    QSignalSpy reconfigured(rig.manager, &KavrixMapManager::reconfiguredx);
    QVERIFY(rig.init());
    const QSharedPointer<NpNetwork> network = rig.network().dynamicCast<NpNetwork>();
    QVERIFY(network);
    QCOMPARE(network->npDevices().size(), 3);
    // A stored network has its manager: no rebuild from the settings, the stored port re-captured.
    QCOMPARE(network->npManager()->tranceiver(), QStringLiteral("ETHERNET\\127.0.0.2"));
    QVERIFY(network->npManager()->isRestoring());
    rig.manager->saveMapToXml(0);
    QCOMPARE(readFile(rig.mapFile()), saved);
    QCOMPARE(reconfigured.size(), 0);
    QVERIFY(!log.records().contains("KavrixMapManager::initSafe|Reconfiguring default network..."));
}

// The saved map holds update 9 and reconfigure 4801. After a restart with the settings changed to
// 43, 13099 and 17, the manager and every device take the settings values rather than the stored
// ones.
void TestKavrixMapManager::acknowledgedSettingsWinOverStoredMap()
{
    static ConnectionTypeProcessor connectionType;
    const QString control = QStringLiteral("configuration/control-management");
    const QString state = QStringLiteral("device-state");
    QByteArray saved;
    {
        Rig rig(false);
        rig.manager->setConnectionTypeProcessor(&connectionType);
        rig.settings.set(NETWORK_SEGMENT_KEY, QStringLiteral("configuration/network-configuration"),
                         QStringLiteral("1,2"));
        rig.settings.set(QStringLiteral("parameters-updating-period"), control, 9);
        rig.settings.set(QStringLiteral("network-updating-period"), control, 4801);
        rig.settings.set(QStringLiteral("responce-timeout"), state, 4);
        QVERIFY(rig.init());
        rig.manager->saveMapToXml(0);
        saved = readFile(rig.mapFile());
    }
    QVERIFY(saved.contains("update=\"9\""));
    QVERIFY(saved.contains("reconfigure=\"4801\""));

    // The settings changed after that save, as commands 19, 18 and 28 change them; then a restart.
    Rig rig(false);
    rig.manager->setConnectionTypeProcessor(&connectionType);
    // Written before init, so the start-up loads this file.
    rig.writeMapFile(saved);
    rig.settings.set(QStringLiteral("parameters-updating-period"), control, 43);
    rig.settings.set(QStringLiteral("network-updating-period"), control, 13099);
    rig.settings.set(QStringLiteral("responce-timeout"), state, 17);
    QVERIFY(rig.init());
    const QSharedPointer<NpNetwork> network = rig.network().dynamicCast<NpNetwork>();
    QVERIFY(network);
    const QSharedPointer<np::network::NpManager> manager = network->npManager();
    QVERIFY(manager);
    QCOMPARE(manager->updatePeriod(), 43);
    QCOMPARE(int(manager->reconfigurePeriod()), 13099);
    QCOMPARE(manager->timeout(), 17);
    // Two devices, from the stored "1,2": the second rig does not set the segment key.
    QCOMPARE(network->npDevices().size(), 2);
    for (const QSharedPointer<np::network::TarvexNpDevice>& station : network->npDevices())
        QCOMPARE(station->timeout(), 17);
}

// Each row gives the file content, whether a default map replaces it, the names the loader saw,
// the one tag every loader call received, and the resulting network's name (empty for none). A
// wrong root or unparsable XML gives the default map. A map whose first child is not a network
// loads with no network. Non-NP elements are skipped. With two NP networks, "b" ends up as the
// map's network. The tag is "saver::" followed by the version, which is empty when the attribute
// is missing.
void TestKavrixMapManager::mapFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("defaultMap");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("network");

    QTest::newRow("unparsable") << QByteArray("<map saver=\"1.2\"><network") << true << QStringList() << ""
                                << "NpNetwork";
    QTest::newRow("root Map") << QByteArray("<Map saver=\"1.2\"><network type=\"NP\" id=\"3\" name=\"a\"/></Map>")
                              << true << QStringList() << "" << "NpNetwork";
    QTest::newRow("comment first")
        << QByteArray("<map saver=\"1.2\"><!-- c --><network type=\"NP\" id=\"3\" name=\"a\"/></map>") << false
        << QStringList() << "" << "";
    QTest::newRow("other element first")
        << QByteArray("<map saver=\"1.2\"><other/><network type=\"NP\" id=\"3\" name=\"a\"/></map>") << false
        << QStringList() << "" << "";
    QTest::newRow("non-NP then NP") << QByteArray("<map saver=\"1.2\"><network type=\"XY\" id=\"3\" name=\"a\"/>"
                                                  "<network type=\"NP\" id=\"4\" name=\"b\"/></map>")
                                    << false << QStringList{"b"} << "saver::1.2" << "b";
    QTest::newRow("two NP") << QByteArray("<map saver=\"1.1\"><network type=\"NP\" id=\"3\" name=\"a\"/>"
                                          "<network type=\"NP\" id=\"4\" name=\"b\"/></map>")
                            << false << QStringList{"a", "b"} << "saver::1.1" << "b";
    QTest::newRow("saver missing") << QByteArray("<map><network type=\"NP\" id=\"3\" name=\"a\"/></map>") << false
                                   << QStringList{"a"} << "saver::" << "a";
    QTest::newRow("network not loaded")
        << QByteArray("<map saver=\"1.2\"><network type=\"NP\" broken=\"1\" name=\"z\"/></map>") << false
        << QStringList{"z"} << "saver::1.2" << "";
}

// In every row the map has id 1, whether it was loaded or built as the default.
void TestKavrixMapManager::mapFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, defaultMap);
    QFETCH(QStringList, loaded);
    QFETCH(QString, tag);
    QFETCH(QString, network);

    Rig rig;
    rig.writeMapFile(content);
    LogCollector log;
    QVERIFY(rig.init());
    const QSharedPointer<Map> map = rig.manager->map(QStringLiteral("map"));
    QVERIFY(map);
    QCOMPARE(map->id(), 1);
    QCOMPARE(rig.loader->loaded(), loaded);
    for (const QStringList& tags : rig.loader->tags())
        QCOMPARE(tags, QStringList{tag});
    // Null and empty mean the same here, to match the empty column value.
    QCOMPARE(rig.network() ? rig.network()->name() : QString(), network);
    const QString problem = "KavrixMapManager::createMap|Detected problem with file: " + rig.mapFile()
                            + " . Creating default map...";
    QTRY_VERIFY(log.records().contains("KavrixMapManager::createMap|Loading map file: " + rig.mapFile()));
    if (defaultMap)
        QTRY_VERIFY(log.records().contains(problem));
    else
        QTRY_VERIFY(log.records().contains("KavrixMapManager::loadMap|Карта загружена:  :^: map"));
    // A map loaded from the file without a usable network logs that it cannot get one.
    if (network.isEmpty() && !defaultMap)
        QTRY_VERIFY(log.records().contains("KavrixMapManager::initSafe|Can not get network"));
    if (rig.loader->loaded().contains("z"))
        QTRY_VERIFY(log.records().contains("KavrixMapManager::loadNpNetwork|Cannot load NP-network:  :^: z"));
    if (!loaded.isEmpty() && !network.isEmpty())
        QTRY_VERIFY(log.records().contains("QELCore: MapManager|network added to map: :^: " + network));
}

// The "manager" attribute makes the loader create a manager on the given interface. A stored
// manager means no rebuild from the settings, so reconfiguredx must not fire.
void TestKavrixMapManager::storedNetworkWithManager()
{
    Rig rig;
    rig.writeMapFile("<map saver=\"1.2\"><network type=\"NP\" id=\"3\" name=\"a\" manager=\"1\" "
                     "interface=\"ETHERNET\\127.0.0.1\"/></map>");
    LogCollector log;
    QSignalSpy reconfigured(rig.manager, &KavrixMapManager::reconfiguredx);
    QVERIFY(rig.init());
    QVERIFY(rig.network());
    const QSharedPointer<np::network::NpManager> manager
        = rig.network()->manager().dynamicCast<np::network::NpManager>();
    QVERIFY(manager);
    QVERIFY(manager->networkControl());
    // Re-captured in the deferred form: the name is kept and the restore timer will open it.
    QCOMPARE(manager->tranceiver(), QStringLiteral("ETHERNET\\127.0.0.1"));
    QVERIFY(manager->isRestoring());
    // The short wait gives a queued reconfiguration a chance to arrive before the count of zero is
    // checked.
    QTest::qWait(50);
    QCOMPARE(reconfigured.size(), 0);
    QVERIFY(!log.records().contains("KavrixMapManager::initSafe|Reconfiguring default network..."));
}

// In both cases the network ends up with a single routing entry. Only the table containing ';'
// must produce the log line about the routing table not being configured in map.map.
void TestKavrixMapManager::routingTableCheck()
{
    const QString manager = "<map saver=\"1.2\"><network type=\"NP\" id=\"3\" name=\"a\" manager=\"1\"/></map>";
    for (const QString& table : {QStringLiteral("1,np_a,2,np_b;3,np_a"), QStringLiteral("1,np_a,2,np_b")}) {
        Rig rig;
        rig.writeMapFile(manager.toUtf8());
        rig.settings.set(ROUTING_TABLE_KEY, QStringLiteral("configuration/network-configuration"), table);
        LogCollector log;
        QVERIFY(rig.init());
        const QSharedPointer<NpNetwork> network = rig.network().dynamicCast<NpNetwork>();
        QVERIFY(network);
        QCOMPARE(network->routingTable().entries().size(), 1);
        const QString text = "KavrixMapManager::initSafe|Routing table is not configured in the map.map";
        if (table.contains(';'))
            QTRY_VERIFY(log.records().contains(text));
        else
            QVERIFY(!log.records().contains(text));
    }
}

// Reports reach the station trap strategy through the notifier. An online change of device 99
// gives one trap, whose value ending is checked, and the second report with no arguments adds
// none. After closeMaps, reports give no traps.
void TestKavrixMapManager::reportsBecomeTraps()
{
    Rig rig;
    rig.writeMapFile("<map saver=\"1.2\"><network type=\"NP\" id=\"3\" name=\"a\" manager=\"1\"/></map>");
    CapturingNotifier notifier;
    QSharedPointer<TrapSenderStrategy> stations(
        new TrapSenderStrategy(TrapSenderStrategy::STATION_SOURCE_KEY, &rig.settings));
    stations->add(QSharedPointer<StationTrapSender1Strategy>::create(&notifier));
    rig.manager->setStationTrapStrategy(stations);
    QVERIFY(rig.init());
    const QSharedPointer<ANetwork> network = rig.network();
    inManagerThread(rig.manager, [network] {
        network->objectClientReport(qel_core::network::OnlineChangeDeviceReason, {99, true});
        network->objectClientReport(qel_core::network::AvaryOnParameterReason, {});
    });
    QCOMPARE(notifier.sent().size(), 1);
    QVERIFY(notifier.sent().first().first().value.toString().endsWith("|0|1\n"));
    // After the maps are closed, reports are dropped.
    QMetaObject::invokeMethod(rig.manager, "closeMaps", Qt::BlockingQueuedConnection);
    inManagerThread(rig.manager,
                    [network] { network->objectClientReport(qel_core::network::OnlineChangeDeviceReason, {99, true}); });
    QCOMPARE(notifier.sent().size(), 1);
}

void TestKavrixMapManager::noFolderNoMap()
{
    Rig rig;
    rig.manager->setFolder(QString());
    LogCollector log;
    QVERIFY(rig.init());
    QVERIFY(!rig.manager->map(QStringLiteral("map")));
    QTRY_VERIFY(log.records().contains(
        "KavrixMapManager::initSafe|Map is not initialized! Please, check file structure map.map"));
    rig.manager->saveMapToXml(0);
    QVERIFY(QDir(rig.settings.folder()).entryList({"*.map"}).isEmpty());
}

// newId reserves nothing: two calls in a row give the same number. It is 1 while there is no map
// and 2 once the map holds id 1.
void TestKavrixMapManager::newIdRule()
{
    Rig rig;
    QCOMPARE(rig.manager->newId(), 1);
    QCOMPARE(rig.manager->newId(), 1);
    QVERIFY(rig.init());
    QCOMPARE(rig.manager->map(QStringLiteral("map"))->id(), 1);
    QCOMPARE(rig.manager->newId(), 2);
    QCOMPARE(rig.manager->newId(), 2);
}

// The order of the attempts is a duplicate NP type, a null builder, a null loader, then a valid
// new type. Only the last succeeds, and the log lines follow the same order, with 1 marking which
// pointer was null.
void TestKavrixMapManager::networkTypeRegisteredOnce()
{
    Rig rig;
    LogCollector log;
    KavrixMapManager::NetworkType type;
    type.id = KavrixMapManager::NP_NETWORK_TYPE;
    type.name = NP_TYPE_NAME;
    QVERIFY(!rig.manager->addNetworkType(type, QSharedPointer<FakeBuilder>::create(), rig.loader));
    type.id = 5;
    type.name = QStringLiteral("X");
    QVERIFY(!rig.manager->addNetworkType(type, QSharedPointer<FakeBuilder>(), rig.loader));
    QVERIFY(!rig.manager->addNetworkType(type, QSharedPointer<FakeBuilder>::create(), QSharedPointer<FakeLoader>()));
    QVERIFY(rig.manager->addNetworkType(type, QSharedPointer<FakeBuilder>::create(), rig.loader));
    const QString who = "KavrixMapManager::addNetworkType|";
    QTRY_COMPARE(log.records().filter(who),
                 (QStringList{who + "builder is null (0) loader is null (0) builder does not contain type: Сеть PDH (NP)",
                              who + "builder is null (1) loader is null (0) builder does not contain type: X",
                              who + "builder is null (0) loader is null (1) builder does not contain type: X",
                              who + "Successfully append new network type!"}));
}

// Queued so it runs in the manager thread. Before init there is no map, so it emits false and logs
// that the map cannot be found.
void TestKavrixMapManager::reconfigurexWithoutMap()
{
    Rig rig;
    LogCollector log;
    QSignalSpy reconfigured(rig.manager, &KavrixMapManager::reconfiguredx);
    QMetaObject::invokeMethod(rig.manager, "reconfigurex", Qt::QueuedConnection);
    QVERIFY(reconfigured.wait(30000));
    QCOMPARE(reconfigured.first().first().toBool(), false);
    QTRY_VERIFY(log.records().contains("KavrixMapManager::reconfigurex|Cannot get map:  :^: map"));
}

// A file with saver 1.0 is written back with 1.2. Either order of name and type is accepted, as
// the order comes from hashing. The reload must see the tag "saver::1.2", and a second save must
// give the same bytes.
void TestKavrixMapManager::roundTripIsByteExact()
{
    QByteArray first;
    {
        Rig rig;
        rig.writeMapFile("<map saver=\"1.0\"><network type=\"NP\" id=\"3\" name=\"Сеть 1\"/></map>");
        QVERIFY(rig.init());
        rig.manager->saveMapToXml(0);
        first = readFile(rig.mapFile());
    }
    QCOMPARE(first, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map saver=\"1.2\">\n <network ")
                        + (first.contains("name=\"Сеть 1\" type") ? "name=\"Сеть 1\" type=\"NP\""
                                                                    : "type=\"NP\" name=\"Сеть 1\"")
                        + "/>\n</map>\n");
    Rig rig;
    rig.writeMapFile(first);
    QVERIFY(rig.init());
    QCOMPARE(rig.loader->tags().value(0), QStringList{"saver::1.2"});
    rig.manager->saveMapToXml(0);
    QCOMPARE(readFile(rig.mapFile()), first);
}

// Once the maps are closed, a save removes map.map instead of writing an empty map.
void TestKavrixMapManager::saveAfterClosingMapsRemovesFile()
{
    Rig rig;
    QVERIFY(rig.init());
    QPointer<Map> map = rig.manager->map(QStringLiteral("map")).data();
    rig.manager->saveMapToXml(0);
    QVERIFY(QFile::exists(rig.mapFile()));
    QMetaObject::invokeMethod(rig.manager, "closeMaps", Qt::BlockingQueuedConnection);
    QVERIFY(!rig.manager->map(QStringLiteral("map")));
    // The map goes in its own thread.
    QTRY_VERIFY(map.isNull());
    rig.manager->saveMapToXml(0);
    QVERIFY(!QFile::exists(rig.mapFile()));
}

// The rename in the manager thread marks the map modified. Inside the file size limit the save
// fails with "File too large", and the old content and the modified flag both survive.
void TestKavrixMapManager::failedSaveKeepsOldFileAndModifiedFlag()
{
    Rig rig;
    QVERIFY(rig.init());
    rig.manager->saveMapToXml(0);
    const QByteArray old = readFile(rig.mapFile());
    QVERIFY(!old.isEmpty());
    const QSharedPointer<Map> map = rig.manager->map(QStringLiteral("map"));
    const QSharedPointer<ANetwork> network = rig.network();
    inManagerThread(rig.manager, [network] { network->setName(QStringLiteral("другая")); });
    QTRY_VERIFY(map->isModified());
    QVERIFY(rig.manager->isModified());
    LogCollector log;
    {
        FileSizeLimit limit(1);
        QVERIFY(!rig.manager->saveMapToXml(0));
    }
    QCOMPARE(readFile(rig.mapFile()), old);
    QVERIFY(map->isModified());
    QTRY_VERIFY(log.records().contains("KavrixMapManager::saveMap|Can not open/create file: " + rig.mapFile()
                                       + " :^: File too large"));
    // Only map.map contains "map" among all files, hidden ones included, so the failed save left
    // no other file behind.
    QCOMPARE(QDir(rig.settings.folder()).entryList(QDir::Files | QDir::Hidden).filter("map"), QStringList{"map.map"});

    QVERIFY(rig.manager->saveMapToXml(0));
    QVERIFY(readFile(rig.mapFile()).contains("name=\"другая\""));
    // A successful save clears the map's flag; the manager's own flag is cleared by resetModified.
    QVERIFY(!map->isModified());
    rig.manager->resetModified();
    QVERIFY(!rig.manager->isModified());
}

// From a thread other than the manager's, both saveMapToXml and saveAllMaps through IMapStore
// return only once the file exists. The file is removed after each round so that the next round
// starts without it.
void TestKavrixMapManager::saveFromWorkerBlocksUntilWritten()
{
    Rig rig;
    QVERIFY(rig.init());
    const QString path = rig.mapFile();
    IMapStore* store = rig.manager;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(!QFile::exists(path));
        bool written = false;
        std::thread worker([&] {
            if (round == 0)
                rig.manager->saveMapToXml(0);
            else
                store->saveAllMaps();
            written = QFile::exists(path);
        });
        worker.join();
        QVERIFY(written);
        QVERIFY(QFile::remove(path));
    }
}

// requestClear works asynchronously, hence the QTRY checks. Afterwards the NP type can be
// registered again, which networkTypeRegisteredOnce shows is refused while it is registered.
void TestKavrixMapManager::clearDropsEverything()
{
    Rig rig;
    QVERIFY(rig.init());
    QPointer<Map> map = rig.manager->map(QStringLiteral("map")).data();
    rig.manager->requestClear();
    QTRY_VERIFY(!rig.manager->map(QStringLiteral("map")));
    QTRY_VERIFY(map.isNull());
    // The type registry is empty again.
    KavrixMapManager::NetworkType type;
    type.id = KavrixMapManager::NP_NETWORK_TYPE;
    type.name = NP_TYPE_NAME;
    QVERIFY(rig.manager->addNetworkType(type, QSharedPointer<FakeBuilder>::create(), rig.loader));
}

void TestKavrixMapManager::mapLookupWhileMapsChange()
{
    Rig rig;
    QVERIFY(rig.init());
    // The lookup is held at the map it looks at while the model thread is asked to close the maps;
    // the close must wait for the lookup to end. The hold lasts a while, or until the close is done.
    QSemaphore held;
    // Captured by value in the queued lambda, so it stays alive however long the close takes to
    // run.
    QSharedPointer<QSemaphore> closed(new QSemaphore);
    QAtomicInt closedDuringLookup(0);
    QAtomicInt holds(0);
    rig.manager->setLookupHook([&] {
        // Only the first lookup is held; later ones, such as the check after the close, pass
        // straight through.
        if (holds.fetchAndAddOrdered(1) != 0)
            return;
        held.release();
        // True would mean closeMaps finished while the lookup was held at the map.
        closedDuringLookup.storeRelease(closed->tryAcquire(1, 2000));
    });
    QSharedPointer<Map> found;
    std::thread reader([&] { found = rig.manager->map(QStringLiteral("map")); });
    // Waits until the reader is inside the lookup before the close is queued.
    held.acquire();
    KavrixMapManager* manager = rig.manager;
    QMetaObject::invokeMethod(
        manager,
        [manager, closed] {
            manager->closeMaps();
            closed->release();
        },
        Qt::QueuedConnection);
    reader.join();
    QVERIFY(!closedDuringLookup.loadAcquire());
    QVERIFY(found);
    QCOMPARE(found->name(), QStringLiteral("map"));
    // The close went on once the lookup had ended.
    QVERIFY(closed->tryAcquire(1, 30000));
    QVERIFY(!rig.manager->map(QStringLiteral("map")));
    // The hook is removed before the locals it captures go out of scope.
    rig.manager->setLookupHook(nullptr);
    // The test's reference to the map is dropped before the rig is torn down.
    found.clear();
}

QTEST_GUILESS_MAIN(TestKavrixMapManager)
#include "tst_kavrixmapmanager.moc"
