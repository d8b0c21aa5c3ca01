// The <network> description: read by the XML data source, turned into a live network by the
// network loader and written back by it. Modules are built from the fixture np.dat.

#include <QSignalSpy>
#include <QtTest>

#include "discovery/npconfigholder.h"
#include "discovery/npmanager.h"
#include "discovery/npnetworkloader.h"
#include "discovery/npxmlnetworkdatasource.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "discovery/tarvexnpnetworkbuilder.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "model/tparameter.h"
#include "tests/discovery/cabling.h"
#include "tests/discovery/npdatfixture.h"
#include "tests/model/logcollector.h"

using namespace np::network;
using qel_core::network::AParameter;
using qel_core::network::Connection;
using qel_core::network::NetworkBuilder;
using qel_core::network::TParameter;

namespace {
// Module id of the main unit: 0x0B is 11, the id the stored maps in this file write as module
// id="11" and that blocksOf reports as "11/2".
const int MainUnit = 0x0B;
// Module id of the ТУТС module, the 15 in the "15/258" blocks the tests expect.
const int Tuts = 15;
// Version of the ТУТС module: 0x0102 is 258, matching version="258" in the stored maps and
// "15/258" in blocksOf results.
const int TutsVersion = 0x0102;

// An element with its attributes sorted and its children in order, one line per element:
// equal texts mean equal documents whatever order the writer gave the attributes.
QString canonical(const QDomElement &element, int depth = 0)
{
    // Each attribute becomes name="value"; after sorting, the order the writer used no longer
    // matters, so two documents with the same attributes give the same text.
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QStringLiteral("=\"") + map.item(i).nodeValue()
                + QLatin1Char('"');
    // Plain string sort, so for example address="9" comes before timeout="6" whatever order they
    // were set in.
    attributes.sort();
    // Two spaces per depth level, the tag, one space, then the attributes; an element with no
    // attributes still keeps the space, which is why expected texts end in "connections \n".
    QString text = QString(depth * 2, QLatin1Char(' ')) + element.tagName() + QLatin1Char(' ')
        + attributes.join(QLatin1Char(' ')) + QLatin1Char('\n');
    // Child elements are walked in document order and indented one level deeper; text and comment
    // nodes are skipped because only elements are visited.
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        text += canonical(c, depth + 1);
    return text;
}

// Parses an XML fragment and hands back its first top-level element, normally the <network>
// element every test feeds to the data source or the loader.
QDomElement networkElement(const QString &xml)
{
    QDomDocument document;
    // The fragment is wrapped in <map> so it has a single root, the same shape save() produces; if
    // parsing fails the document stays empty and the returned element is null.
    document.setContent(QStringLiteral("<map>") + xml + QStringLiteral("</map>"));
    // The element shares the parsed tree through Qt's DOM node sharing, so it stays usable after
    // the local document goes out of scope.
    return document.documentElement().firstChildElement();
}

// "owner.connector>peerOwner.peerConnector" for every peer of every connector of the device
// ("m" is the manager).
QStringList linksOf(const QList<QSharedPointer<Connection>> &connectors)
{
    // Builds one string per peer, for example "np_device>m.np_manager" for a device connector
    // linked to the manager, so tests can compare the link layout as a list.
    QStringList out;
    // Connectors come in the order connections() lists them and peers in the order
    // connectedObjects() lists them; the tests' expected lists rely on that order.
    for (const QSharedPointer<Connection> &c : connectors) {
        for (const QPointer<QObject> &p : c->connectedObjects()) {
            Connection *peer = qobject_cast<Connection *>(p.data());
            // A peer whose owner is not a TarvexNpDevice is written as "m", which in these tests
            // is the manager.
            QString owner = QStringLiteral("m");
            // Device owners are written by their id, so "np_a>2.np_b" means connector np_a linked
            // to np_b of device 2.
            if (auto *d = qobject_cast<TarvexNpDevice *>(peer->owner()))
                owner = QString::number(d->id());
            out << c->name() + QLatin1Char('>') + owner + QLatin1Char('.') + peer->name();
        }
    }
    return out;
}

// Lists the device's blocks as id/version pairs, space-joined in npBlocks order, for example "11/2
// 15/258" for a device holding the main unit and the ТУТС module.
QString blocksOf(TarvexNpDevice *device)
{
    QStringList out;
    for (const QSharedPointer<TarvexNpBlock> &b : device->npBlocks())
        out << QStringLiteral("%1/%2").arg(b->id()).arg(b->version());
    return out.join(QLatin1Char(' '));
}

// Finds a parameter by name inside the device's block for the given module id and version; the
// tests use it to set and check telemetry settings.
TParameter *telemetry(TarvexNpDevice *device, int module, int version, const char *name)
{
    const QSharedPointer<qel_core::network::ABlock> block = device->block({module, version});
    // A device that has no such module gives null here rather than a lookup in a missing block.
    if (!block)
        return nullptr;
    // The name lookup is scoped by the block's hash, so the same parameter name in another module
    // of the same device is not picked up; the result is null when the lookup fails or the
    // parameter is not a TParameter.
    return qobject_cast<TParameter *>(device->parameterInBlock(QLatin1String(name), block->hash()).data());
}

// The main unit's stored settings in the form every test map below uses.
const char *const kStoredMainUnit = R"(
  <module id="11" version="2" name="БУКС"><parameters>
    <item id="temperature" visible="no"><control auto="yes" controlled="yes" severity="avary" min="-5" max="50"/></item>
    <item id="line_state" visible="yes"><control auto="no" controlled="yes" severity="notify" normal="2"/></item>
    <item id="voltage" visible="yes"><control auto="yes" controlled="no"/></item>
    <item id="no_such_parameter" visible="yes"/>
  </parameters></module>)";
} // namespace

// Tests reading a stored network description with NpXmlNetworkDataSource, turning it into a live
// NpNetwork with NpNetworkLoader, and writing it back with the same loader; the fixture
// configuration is set up once for the whole suite.
class TestNetworkDescription : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void saveThenLoadRoundTrip();
    void versions_data();
    void versions();
    void managerReading_data();
    void managerReading();
    void deviceAndControlReading_data();
    void deviceAndControlReading();
    void elementOrder_data();
    void elementOrder();
    void modulesFromTheArchive();
    void storedMapRebuildsBlocksAndSettings();
    void segmentCompletion();
    void managerLinks();
    void missingManagerPart();
    void saveKeepsBlockedDevicesAndQueues();
    void emptyManagerConnectionsAndSegment();
    void loadUnblocksEveryDeviceOnce_data();
    void loadUnblocksEveryDeviceOnce();

private:
    // Loads a fragment through the shared builder; the default tag makes the loader treat the text
    // as format 1.2.
    QSharedPointer<NpNetwork> load(
        const QString &xml, const QStringList &tags = {QStringLiteral("saver::1.2")});
    // Writes a network under a fresh <map> root, so the saved <network> element is the root's
    // first child.
    QSharedPointer<QDomDocument> save(const QSharedPointer<NpNetwork> &network);
    // Builds the two-station network that the round-trip and save tests start from.
    QSharedPointer<NpNetwork> sample();

    // Network builder made once in initTestCase and passed to every loadNetwork call and to
    // sample().
    QSharedPointer<NetworkBuilder> m_builder;
    // One loader for all tests; both load() and save() go through it.
    NpNetworkLoader m_loader;
};

// Runs once before any test: the configuration must be initialised from the fixture before devices
// can be built from module descriptions.
void TestNetworkDescription::initTestCase()
{
    // Names the test thread before the configuration holder and builders are created below.
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    NpConfigHolder *holder = NpConfigHolder::instance();
    // Points the holder at the np.dat fixture before init, so the module descriptions come from
    // it.
    NpDatFixture::pointAt(*holder);
    // Stops the suite early if the holder cannot initialise or finds no description files, since
    // every module-based check depends on them.
    QVERIFY(holder->init());
    QVERIFY(!holder->descriptionFiles().isEmpty());
    // Both constructor arguments are null; this builder is shared by all tests through m_builder.
    m_builder.reset(new TarvexNpNetworkBuilder(nullptr, nullptr));
}

void TestNetworkDescription::cleanup()
{
    // Delivers pending deleteLater requests after each test, so objects dropped by one test are
    // destroyed before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestNetworkDescription::cleanupTestCase()
{
    // Releases the device builder, configuration and transport singletons made during the run,
    // then flushes the deletions they post.
    TarvexNpDeviceBuilder::release();
    NpConfigHolder::release();
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QSharedPointer<NpNetwork> TestNetworkDescription::load(const QString &xml, const QStringList &tags)
{
    // The loader returns a generic network, so it is cast to NpNetwork; a failed load or another
    // network type gives a null pointer, which the failure tests check.
    return m_loader.loadNetwork(m_builder, networkElement(xml), tags).dynamicCast<NpNetwork>();
}

QSharedPointer<QDomDocument> TestNetworkDescription::save(const QSharedPointer<NpNetwork> &network)
{
    QSharedPointer<QDomDocument> document(new QDomDocument);
    // The <map> root mirrors the wrapper networkElement adds, so saved output and hand-written
    // fragments have the same shape.
    QDomElement root = document->createElement(QStringLiteral("map"));
    document->appendChild(root);
    // The loader appends the network element under root inside the given document.
    m_loader.save(network, document, root);
    return document;
}

// A manager and two stations: manager to A ("np_manager" to "np_device"), A to B ("np_a" to
// "np_b"); A holds the main unit and the ТУТС module, B the ТУТС module; settings changed from
// what the descriptions give.
QSharedPointer<NpNetwork> TestNetworkDescription::sample()
{
    QSharedPointer<NpNetwork> network
        = m_builder->build(4, QStringLiteral("Сеть"), 0, nullptr).dynamicCast<NpNetwork>();
    // Stations at addresses 5 and 7 form the segment, the same addresses given to devices A and B
    // below.
    network->setSegment({5, 7});
    auto *manager = static_cast<NpManager *>(network->ensureManager().data());
    // The port name is the value the saver writes back as the manager's interface attribute.
    manager->setTranceiverName(QStringLiteral("COM\\/dev/ttyS2"));
    // The device info is taken as a value, changed, and set back with setDeviceInfo; changing the
    // copy alone would not reach the manager.
    NpDeviceInfo info = manager->deviceInfo().value<NpDeviceInfo>();
    info.setTimeout(6);
    info.setNetworkAddress(9);
    manager->setDeviceInfo(QVariant::fromValue(info));
    manager->setUpdatePeriod(20);
    manager->setReconfigurePeriod(90);

    // The device builder works on one device at a time: setDevice must come before each
    // createDevice so the modules land on that device.
    TarvexNpDeviceBuilder *builder = TarvexNpDeviceBuilder::instance();
    auto a = network->newDevice(1, 5, QStringLiteral("Станция А")).dynamicCast<TarvexNpDevice>();
    a->setTimeout(2);
    builder->setDevice(a);
    // A gets the main unit at version 2 and the ТУТС module at 258, which the round trip later
    // sees as blocks "11/2 15/258".
    builder->createDevice(
        {builder->identifier(MainUnit, 2), builder->identifier(Tuts, TutsVersion)}, false, true);
    auto b = network->newDevice(2, 7, QStringLiteral("Станция Б")).dynamicCast<TarvexNpDevice>();
    builder->setDevice(b);
    builder->createDevice({builder->identifier(Tuts, TutsVersion)}, false, true);

    // Settings changed away from what the descriptions give, so the round trip shows they are
    // stored and read back rather than rebuilt from defaults.
    TParameter *temperature = telemetry(a.data(), MainUnit, 2, "temperature");
    temperature->setVisible(false);
    temperature->setAutoupdate(false);
    temperature->setAvaryType(5);
    temperature->setMinControl(-20);
    temperature->setMaxControl(70);
    telemetry(a.data(), MainUnit, 2, "line_state")->setNormal(3);
    // Turns off value control of A's inputs; the round trip checks that isControlled is false
    // after loading.
    telemetry(a.data(), Tuts, TutsVersion, "inputs")->setValueControl(false);
    TParameter *inputs = telemetry(b.data(), Tuts, TutsVersion, "inputs");
    inputs->setAvaryType(2);
    inputs->setMaxControl(1);

    // Links the manager to A and A's np_a to B's np_b; linksOf checks both ends after the reload.
    cableToManager(manager, a.data());
    cableStations(a.data(), "np_a", b.data(), "np_b");
    return network;
}

void TestNetworkDescription::saveThenLoadRoundTrip()
{
    // Saves the sample, checks what the writer put out, loads it again, saves the result, and
    // compares both saved texts and the live model.
    const QSharedPointer<NpNetwork> original = sample();
    const QSharedPointer<QDomDocument> first = save(original);
    // In the expected segment text each character stands for one address from 1 up: 254
    // characters, with '1' at positions 5 and 7 (indices 4 and 6) for the stations at those
    // addresses.
    const QDomElement stored = first->documentElement().firstChildElement();
    // What the writer wrote, in the writer's order.
    QCOMPARE(canonical(stored).section(QLatin1Char('\n'), 0, 3),
        QStringLiteral(
            "network id=\"4\" name=\"Сеть\" network_segment=\"%1\" type=\"NP\"\n"
            "  manager connected_device_address=\"5\" interface=\"COM\\/dev/ttyS2\" network_control=\"yes\" "
            "reconfigure=\"90\" update=\"20\"\n"
            "    settings address=\"9\" timeout=\"6\"\n"
            "    connections ")
            .arg(QString(4, QLatin1Char('0')) + QLatin1Char('1') + QLatin1Char('0') + QLatin1Char('1')
                + QString(247, QLatin1Char('0'))));
    // The manager element comes first, then one device element per station, A before B.
    QStringList tags;
    for (QDomElement e = stored.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        tags << e.tagName();
    QCOMPARE(tags,
        QStringList() << "manager"
                      << "device"
                      << "device");
    // Temperature with the changed settings; min and max are written as -20 and 70, and severity
    // type 5 is written as "avary".
    QVERIFY(canonical(stored).contains(QStringLiteral(
        "item id=\"temperature\" visible=\"no\"\n          control auto=\"no\" controlled=\"yes\" "
        "max=\"70\" min=\"-20\" severity=\"avary\"\n")));
    // Parameters in the order of their ids (the description's order), the same on every run.
    QStringList names;
    // Parameter items of A's first module, the main unit, in the order the writer emitted them.
    const QDomNodeList items = stored.firstChildElement(QStringLiteral("device"))
                                   .firstChildElement(QStringLiteral("module"))
                                   .firstChildElement(QStringLiteral("parameters"))
                                   .elementsByTagName(QStringLiteral("item"));
    for (int i = 0; i < items.size(); ++i)
        names << items.at(i).toElement().attribute(QStringLiteral("id"));
    // Ten ids, the same count the stored-map test expects for the main unit's block built from the
    // description.
    QCOMPARE(names,
        QStringList({"temperature", "line_state", "voltage", "serial", "alarms", "stream_a", "voltage_min",
            "stream_normal", "note", "reset"}));
    // The limit held by another parameter is not stored with voltage.
    QVERIFY(canonical(stored).contains(QStringLiteral(
        "item id=\"voltage\" visible=\"yes\"\n          control auto=\"no\" controlled=\"yes\" max=\"72\" "
        "severity=\"alert\"\n")));

    // Reads the element the writer produced, with the same 1.2 tag, into a new network built by
    // the shared builder.
    const QSharedPointer<NpNetwork> loaded
        = m_loader.loadNetwork(m_builder, stored, {QStringLiteral("saver::1.2")}).dynamicCast<NpNetwork>();
    QVERIFY(loaded);
    // Saving the reloaded network must give the same canonical text as the first save, so nothing
    // written is lost or changed by loading.
    QCOMPARE(canonical(save(loaded)->documentElement()), canonical(first->documentElement()));

    // The live model on both ends.
    QCOMPARE(loaded->id(), 4);
    QCOMPARE(loaded->name(), QStringLiteral("Сеть"));
    QCOMPARE(loaded->segment(), QList<quint8>() << 5 << 7);
    // The manager is stored as a generic device, so it is cast to NpManager to reach its periods
    // and port name.
    auto *manager = static_cast<NpManager *>(loaded->manager().data());
    QCOMPARE(manager->updatePeriod(), 20);
    QCOMPARE(manager->reconfigurePeriod(), 90);
    QCOMPARE(manager->tranceiver(), QStringLiteral("COM\\/dev/ttyS2"));
    QCOMPARE(manager->deviceInfo().value<NpDeviceInfo>().timeout(), 6);
    QCOMPARE(int(manager->deviceInfo().value<NpDeviceInfo>().networkAddress()), 9);
    // The manager's single connector leads to device 1's np_device, as cabled in sample().
    QCOMPARE(linksOf(manager->connections()), QStringList() << "np_manager>1.np_device");
    const QSharedPointer<TarvexNpDevice> a = loaded->npDevice(1);
    const QSharedPointer<TarvexNpDevice> b = loaded->npDevice(2);
    QCOMPARE(a->name(), QStringLiteral("Станция А"));
    QCOMPARE(int(a->networkAddress()), 5);
    QCOMPARE(a->timeout(), 2);
    QCOMPARE(b->name(), QStringLiteral("Станция Б"));
    QCOMPARE(int(b->networkAddress()), 7);
    // Blocks are rebuilt from the stored module ids and versions: A has two, B has the ТУТС module
    // only.
    QCOMPARE(blocksOf(a.data()), QStringLiteral("11/2 15/258"));
    QCOMPARE(blocksOf(b.data()), QStringLiteral("15/258"));
    QCOMPARE(linksOf(a->connections()),
        QStringList() << "np_device>m.np_manager"
                      << "np_a>2.np_b");
    QCOMPARE(linksOf(b->connections()), QStringList() << "np_b>1.np_a");
    // Every changed parameter setting is checked on the live model, not only in the text.
    TParameter *temperature = telemetry(a.data(), MainUnit, 2, "temperature");
    QVERIFY(!temperature->isVisible());
    QVERIFY(!temperature->isAutoupdate());
    QVERIFY(temperature->isControlled());
    QCOMPARE(temperature->severity().toInt(), 5);
    QCOMPARE(temperature->minC().toInt(), -20);
    QCOMPARE(temperature->maxC().toInt(), 70);
    QCOMPARE(telemetry(a.data(), MainUnit, 2, "line_state")->normal().toInt(), 3);
    QVERIFY(!telemetry(a.data(), Tuts, TutsVersion, "inputs")->isControlled());
    QCOMPARE(telemetry(b.data(), Tuts, TutsVersion, "inputs")->severity().toInt(), 2);
    QCOMPARE(telemetry(b.data(), Tuts, TutsVersion, "inputs")->maxC().toInt(), 1);
}

// Each row gives the load tags, the manager's attributes, the port name expected on the manager
// and the parameter id the data source reads for the stored temperature item.
void TestNetworkDescription::versions_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("parameter");
    // Older-format attributes next to a 1.2 interface attribute: which of them the manager uses
    // shows which version the tags selected.
    const QString old
        = QStringLiteral("com=\"1\" np_connection_type=\"com\" control_str=\"com1\" interface=\"IP2COM\\x\"");
    // Versions 1.0 and 1.1 build the port name from the com attribute ("COM\COM1") and read
    // parameter ids with the "param" prefix.
    QTest::newRow("1.0 with com") << QStringList {"saver::1.0"} << old << "COM\\COM1"
                                  << "paramtemperature";
    // A 1.0 manager with no com attributes ends up with an empty port name.
    QTest::newRow("1.0 without com") << QStringList {"saver::1.0"} << "interface=\"IP2COM\\x\""
                                     << ""
                                     << "paramtemperature";
    QTest::newRow("1.1") << QStringList {"saver::1.1"} << old << "COM\\COM1"
                         << "paramtemperature";
    // Version 1.2 takes the interface attribute as the port name and reads plain parameter ids.
    QTest::newRow("1.2") << QStringList {"saver::1.2"} << old << "IP2COM\\x"
                         << "temperature";
    // A tag list without any saver tag is read as version 1.0.
    QTest::newRow("no saver tag is 1.0") << QStringList {"other"} << old << "COM\\COM1"
                                         << "paramtemperature";
    // An empty version after "saver::" reads plain ids but leaves the port name empty.
    QTest::newRow("empty version") << QStringList {"saver::"} << old << ""
                                   << "temperature";
    // The version is the text after the last "::" of a tag, so "a::saver::1.2" selects 1.2 and the
    // untagged "x" is ignored.
    QTest::newRow("text after the last ::") << QStringList {"x", "a::saver::1.2"} << old << "IP2COM\\x"
                                            << "temperature";
    // An unknown version reads like the empty one: plain ids and no port name.
    QTest::newRow("unknown version") << QStringList {"saver::2.0"} << old << ""
                                     << "temperature";
}

// Checks the version choice on both layers: the raw items from the data source and the network the
// loader builds from the same text.
void TestNetworkDescription::versions()
{
    QFETCH(QStringList, tags);
    QFETCH(QString, manager);
    QFETCH(QString, port);
    QFETCH(QString, parameter);
    const QString xml = QStringLiteral(
        R"(<network id="1" name="n"><manager %1><settings/><connections/></manager>
           <device id="1" name="d"><settings address="5"/>
             <module id="11" version="2"><parameters><item id="temperature" visible="no"/></parameters></module>
             <connections/></device></network>)")
                            .arg(manager);
    NpXmlNetworkDataSource source(networkElement(xml));
    QList<NpDeviceItem> items;
    // NpNetworkLoader::version turns the tag list into the version string the data source parses
    // with.
    QVERIFY(source.deviceItems(NpNetworkLoader::version(tags), items));
    QCOMPARE(items.first().modules.first().parameters.first().id, parameter);

    LogCollector log;
    // The log collector is created before the load, so the loader's warnings during it are
    // recorded.
    const QSharedPointer<NpNetwork> network = load(xml, tags);
    auto *npManager = static_cast<NpManager *>(network->manager().data());
    QCOMPARE(npManager->tranceiver(), port);
    // The stored setting reaches the parameter only under its right name.
    TParameter *temperature = telemetry(network->npDevice(1).data(), MainUnit, 2, "temperature");
    // With a "param"-prefixed id the stored visible="no" finds no parameter, so temperature stays
    // visible; with the plain id it becomes hidden.
    QCOMPARE(temperature->isVisible(), parameter != QLatin1String("temperature"));
    // A prefixed id also leaves one "Parameter is NULL" record naming that id.
    QCOMPARE(log.records().contains(
                 QStringLiteral("NpNetworkLoader::parseParameters|Parameter is NULL for id = ") + parameter),
        parameter != QLatin1String("temperature"));
    // Every tag is a property of the manager; only tags without "::" are properties of the devices.
    for (const QString &tag : tags) {
        // The manager carries every tag as a property set to 1; devices get properties only for
        // tags without "::".
        QCOMPARE(npManager->property(tag.toUtf8().constData()), QVariant(1));
        QCOMPARE(network->npDevice(1)->property(tag.toUtf8().constData()).isValid(), !tag.contains("::"));
    }
}

// Each row gives the manager's attributes and settings, and the expected values as one string:
// update, reconfigure, network control, connected device address, timeout and address.
void TestNetworkDescription::managerReading_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("expected"); // update reconfigure control connected timeout address
    // With nothing given, the defaults are update 30, reconfigure 60, control on, connected device
    // 1, timeout 4 and address 0.
    QTest::newRow("all missing") << ""
                                 << ""
                                 << "30 60 1 1 4 0";
    QTest::newRow("given")
        << "update=\"15\" reconfigure=\"120\" network_control=\"yes\" connected_device_address=\"9\""
        << "timeout=\"7\" address=\"3\""
        << "15 120 1 9 7 3";
    // An empty network_control counts as on; only the texts in the next rows turn it off.
    QTest::newRow("empty control is on") << "network_control=\"\""
                                         << "timeout=\"10\""
                                         << "30 60 1 1 10 0";
    // Both "no" and "NO" turn network control off, so that check ignores case.
    QTest::newRow("no is off") << "network_control=\"no\""
                               << "timeout=\"11\""
                               << "30 60 0 1 3 0";
    QTest::newRow("NO is off") << "network_control=\"NO\""
                               << "timeout=\"-1\""
                               << "30 60 0 1 -1 0";
    // Texts that are not numbers fall back to the same defaults as missing attributes.
    QTest::newRow("not numbers") << "update=\"x\" reconfigure=\"\" connected_device_address=\"a\""
                                 << "timeout=\"x\" address=\"y\""
                                 << "30 60 1 1 4 0";
    // Addresses keep their low 8 bits: 258 is 256 + 2, read as 2, and 300 is 256 + 44, read as 44.
    QTest::newRow("low 8 bits of addresses") << "connected_device_address=\"258\""
                                             << "address=\"300\""
                                             << "30 60 1 2 4 44";
}

// Reads only the manager part of a minimal network and compares all read values as one string.
void TestNetworkDescription::managerReading()
{
    QFETCH(QString, attributes);
    QFETCH(QString, settings);
    QFETCH(QString, expected);
    NpXmlNetworkDataSource source(
        networkElement(QStringLiteral("<network><manager %1><settings %2/><connections/></manager></network>")
                           .arg(attributes, settings)));
    NpManagerItem item;
    // getManagerInfo is asked for version 1.2, so the port comes from the interface attribute,
    // which these rows leave out.
    QVERIFY(source.getManagerInfo(QStringLiteral("1.2"), item));
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(item.update)
                 .arg(item.reconfigure)
                 .arg(int(item.networkControl))
                 .arg(item.connectedDeviceAddress)
                 .arg(item.timeout)
                 .arg(item.address),
        expected);
    // Without a port name the interface is empty, not the default "COM".
    QCOMPARE(item.interface, QString());
    // The network element here has no id attribute, and the data source reports -1.
    QCOMPARE(source.networkId(), -1);
}

// Each row gives one parameter item; the expected string holds visible, hasControl, controlled and
// auto as 0 or 1, then severity, normal, min and max separated by bars.
void TestNetworkDescription::deviceAndControlReading_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("expected"); // visible hasControl controlled auto severity normal min max
    // visible is set only by the exact text "yes", as the next row shows with "Yes".
    QTest::newRow("visible missing") << "<item id=\"p\"/>"
                                     << "0 0 0 0 |||";
    QTest::newRow("Yes is not yes") << "<item id=\"p\" visible=\"Yes\"/>"
                                    << "0 0 0 0 |||";
    QTest::newRow("yes") << "<item id=\"p\" visible=\"yes\"><control/></item>"
                         << "1 1 0 0 |||";
    // The control attribute wins over controlled when both are given.
    QTest::newRow("control before controlled")
        << "<item id=\"p\"><control control=\"yes\" controlled=\"no\"/></item>"
        << "0 1 1 0 |||";
    // The "controled" spelling is read ahead of "controlled".
    QTest::newRow("controled spelling")
        << "<item id=\"p\"><control controled=\"yes\" controlled=\"no\"/></item>"
        << "0 1 1 0 |||";
    // An empty attribute is passed over: control="" is skipped, so controled="no" decides and
    // controlled="yes" is not reached.
    QTest::newRow("first non-empty decides")
        << "<item id=\"p\"><control control=\"\" controled=\"no\" controlled=\"yes\"/></item>"
        << "0 1 0 0 |||";
    QTest::newRow("controlled") << "<item id=\"p\"><control controlled=\"yes\" auto=\"yes\"/></item>"
                                << "0 1 1 1 |||";
    // For controlled and auto only lower-case "yes" is on, unlike network_control, where only "no"
    // in any case is off.
    QTest::newRow("YES is off") << "<item id=\"p\"><control controlled=\"YES\" auto=\"Yes\"/></item>"
                                << "0 1 0 0 |||";
    // Severity, normal, min and max are kept as the stored texts, without conversion or checks.
    QTest::newRow("texts as stored")
        << "<item id=\"p\"><control severity=\"Alert\" normal=\"x\" min=\"-1.5\" max=\"7\"/></item>"
        << "0 1 0 0 Alert|x|-1.5|7";
    // hasControl is set by any first child element of the item, whatever its tag, while attributes
    // under another tag do not set controlled.
    QTest::newRow("another first child") << "<item id=\"p\"><foo controlled=\"yes\"/></item>"
                                         << "0 1 0 0 |||";
}

// Reads one device holding one main-unit module whose parameters hold the row's item, and checks
// the device settings and that item's reading.
void TestNetworkDescription::deviceAndControlReading()
{
    QFETCH(QString, item);
    QFETCH(QString, expected);
    // A <foo/> element precedes the row's item inside <parameters>.
    NpXmlNetworkDataSource source(networkElement(QStringLiteral(
        R"(<network><manager/><device id="3" name="d"><settings timeout="2" address="6"/>
             <module id="11" version="2"><parameters><foo/>%1</parameters></module><connections/></device></network>)")
                                                     .arg(item)));
    QList<NpDeviceItem> items;
    QVERIFY(source.deviceItems(QStringLiteral("1.2"), items));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().timeout, 2);
    QCOMPARE(int(items.first().address), 6);
    // The parameter is copied, and c refers into that copy, which lives to the end of the method.
    const NpParameterItem p = items.first().modules.first().parameters.first();
    const NpControlItem &c = p.control;
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5|%6|%7|%8")
                 .arg(int(p.visible))
                 .arg(int(p.hasControl))
                 .arg(int(c.controlled))
                 .arg(int(c.autoupdate))
                 .arg(c.severity, c.normal, c.min, c.max),
        expected);
}

// Each row is a network text with its parts out of place or missing, what the two reading calls
// should return, the devices read, and the error records expected.
void TestNetworkDescription::elementOrder_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("managerRead");
    QTest::addColumn<bool>("devicesRead");
    QTest::addColumn<QString>("devices"); // id/timeout/address/link keys per item
    QTest::addColumn<QStringList>("errors");
    // Every misplaced part gives two records: a general mismatch line and one naming the expected
    // and found tags.
    const QString pair
        = QStringLiteral("NpXmlNetworkDataSource::%1|Cannot parse part, expected tag is not coincides "
                         "with that found.");
    // Builds those two records for one reading operation; an empty found tag means no element was
    // found there.
    auto wrong = [&](const char *operation, const char *expected, const char *found) {
        return QStringList() << pair.arg(QLatin1String(operation))
                             << QStringLiteral(
                                    "NpXmlNetworkDataSource::%1|Expected tag \"%2\", founded tag is %3")
                                    .arg(QLatin1String(operation), QLatin1String(expected),
                                        QLatin1String(found));
    };
    // Record left when a connections element has no item children.
    const QString emptyItems
        = QStringLiteral("NpXmlNetworkDataSource::parseConnections|Expected tag \"item\", founded tag is ");
    const QString manager
        = QStringLiteral("<manager><settings/><connections><item object_id=\"1\"/></connections></manager>");

    // No device elements at all: the manager reads and deviceItems reports failure with nothing
    // logged.
    QTest::newRow("only a manager") << "<network>" + manager + "</network>" << true << false << ""
                                    << QStringList();
    // Device 1 lacks <connections>: it still reaches the list with its default timeout 4 and
    // address 0, but deviceItems fails and device 2 is not read.
    QTest::newRow("device without connections")
        << "<network>" + manager
            + "<device id=\"1\"><settings/></device><device "
              "id=\"2\"><settings/><connections/></device></network>"
        << true << false << "1/4/0/" << wrong("parseConnections", "connections", "");
    // An empty connections element is accepted with one record, and the device shows link key 1.
    QTest::newRow("empty connections")
        << "<network>" + manager + "<device id=\"1\"><settings/><connections/></device></network>" << true
        << true << "1/4/0/1" << (QStringList() << emptyItems);
    // A module in place of settings is logged, and the device keeps its default settings;
    // deviceItems still succeeds.
    QTest::newRow("module in place of settings")
        << "<network>" + manager
            + "<device id=\"1\"><module id=\"11\" "
              "version=\"2\"/><connections><item/></connections></device></network>"
        << true << true << "1/4/0/1" << wrong("parseSettings", "settings", "module");
    // With a device first, both getManagerInfo and getDeviceInfo fail and each logs its pair of
    // records.
    QTest::newRow("manager second") << "<network><device id=\"1\"/>" + manager + "</network>" << false
                                    << false << ""
                                    << wrong("getManagerInfo", "manager", "device")
            + wrong("getDeviceInfo", "device", "manager");
    // A negative device id stops reading with one record, so the valid device 3 after it is not
    // read and the list stays empty.
    QTest::newRow("negative id stops the scan")
        << "<network>" + manager
            + "<device id=\"-2\"/><device "
              "id=\"3\"><settings/><connections><item/></connections></device></network>"
        << true << false << ""
        << (QStringList() << "NpXmlNetworkDataSource::getDeviceInfo|NpNetworkLoader: Device id < 0");
    // An element other than <device> ends the scan: device 1 is kept, device 2 after <foo/> is not
    // read, and deviceItems fails.
    QTest::newRow("another element stops the scan")
        << "<network>" + manager
            + "<device id=\"1\"><settings/><connections><item/></connections></device><foo/>"
              "<device id=\"2\"><settings/><connections><item/></connections></device></network>"
        << true << false << "1/4/0/1" << wrong("getDeviceInfo", "device", "foo");
    // A manager needs both settings and connections; lacking either makes getManagerInfo fail and
    // also stops the device reading.
    QTest::newRow("manager without connections")
        << "<network><manager><settings/></manager></network>" << false << false << ""
        << wrong("parseConnections", "connections", "");
    QTest::newRow("manager without settings")
        << "<network><manager><connections/></manager></network>" << false << false << ""
        << wrong("parseSettings", "settings", "connections");
    // Connection items are read only up to the first element that is not <item>; no record is left
    // for that stop.
    QTest::newRow("links up to the first other element") << "<network>" + manager
            + "<device id=\"1\"><settings/><connections><item "
              "object_id=\"x\"/><foo/><item/></connections></device></network>"
                                                         << true << true << "1/4/0/1" << QStringList();
}

// Runs both reading calls on the row's text and turns each read device into
// "id/timeout/address/keys".
void TestNetworkDescription::elementOrder()
{
    QFETCH(QString, xml);
    QFETCH(bool, managerRead);
    QFETCH(bool, devicesRead);
    QFETCH(QString, devices);
    QFETCH(QStringList, errors);
    LogCollector log;
    NpXmlNetworkDataSource source(networkElement(xml));
    NpManagerItem manager;
    // getManagerInfo is called first, as the loader does, before the devices are read.
    QCOMPARE(source.getManagerInfo(QStringLiteral("1.2"), manager), managerRead);
    QList<NpDeviceItem> items;
    QCOMPARE(source.deviceItems(QStringLiteral("1.2"), items), devicesRead);
    QStringList read;
    for (const NpDeviceItem &d : items) {
        QStringList keys;
        // Each key is written with an "x<count>" suffix, which is removed before comparing, so
        // only key names are compared here and counts only in the last row.
        for (int key : d.connections.keys())
            keys << QString::number(key) + QLatin1Char('x')
                    + QString::number(d.connections.value(key).size());
        read << QStringLiteral("%1/%2/%3/%4").arg(d.id).arg(d.timeout).arg(d.address).arg(keys.join(','));
    }
    // For example "1x1" becomes "1", so device 1 with settings missing reads as "1/4/0/1".
    QCOMPARE(read.join(QLatin1Char(' ')).remove(QRegularExpression(QStringLiteral("x\\d+"))), devices);
    QStringList logged;
    // Progress records ("Start to parse", "current com") are dropped, leaving only the error
    // records of the data source.
    for (const QString &r : log.records()) {
        if (r.startsWith(QLatin1String("NpXmlNetworkDataSource::"))
            && !r.contains(QLatin1String("Start to parse")) && !r.contains(QLatin1String("current com")))
            logged << r;
    }
    QCOMPARE(logged, errors);
    // In that row one item was read before <foo/>, and the item after it was not.
    if (QTest::currentDataTag() == QByteArray("links up to the first other element"))
        QCOMPARE(items.first().connections.value(1).size(), 1);
}

// Checks how module elements are matched to descriptions in the archive, and which settings are
// kept when a module has none.
void TestNetworkDescription::modulesFromTheArchive()
{
    LogCollector log;
    NpXmlNetworkDataSource source(networkElement(QStringLiteral(
        R"(<network><manager/>
           <device id="1"><settings/>
             <module id="99" version="1"><parameters><item id="a" visible="yes"/></parameters></module>
             <connections/></device>
           <device id="2"><settings/>
             <module id="15" version="258"><parameters><item id="inputs"/></parameters></module>
             <module id="15" version="258"><parameters/></module>
             <module id="99" version="1"><parameters><item id="b"/></parameters></module>
             <module id="11" version="2"><foo/></module>
             <connections/></device></network>)")));
    QList<NpDeviceItem> items;
    // Unknown or malformed modules do not make deviceItems fail; both devices are returned.
    QVERIFY(source.deviceItems(QStringLiteral("1.2"), items));
    QCOMPARE(items.size(), 2);
    // No module found: neither identifiers nor stored settings.
    QVERIFY(items.at(0).identifiers.isEmpty());
    QVERIFY(items.at(0).modules.isEmpty());
    // Device 2 holds two copies of 15/258, an unknown 99/1 and a main unit whose <parameters> is
    // replaced by <foo/>.
    const NpDeviceItem &d = items.at(1);
    QStringList identifiers;
    for (const TarvexNpIdentifier &i : d.identifiers)
        identifiers << QStringLiteral("%1/%2 %3").arg(i.id).arg(i.version).arg(i.name);
    QCOMPARE(identifiers,
        QStringList() << "15/258 ТУТС"
                      << "15/258 ТУТС"
                      << "11/2 БУКС");
    // A found identifier carries a non-null description document.
    QVERIFY(!d.identifiers.first().document.isNull());
    // The settings of every module are read once one was found, the unknown one's too.
    QStringList modules;
    // Every module element of device 2 is kept in order, including the duplicate and the unknown
    // one, with its parameter count.
    for (const NpModuleItem &m : d.modules)
        modules << QStringLiteral("%1/%2:%3").arg(m.id).arg(m.version).arg(m.parameters.size());
    QCOMPARE(modules,
        QStringList() << "15/258:1"
                      << "15/258:0"
                      << "99/1:1"
                      << "11/2:0");
    const QStringList records = log.records();
    // One "Cannot get identifier" record for each 99/1 occurrence, once on device 1 and once on
    // device 2.
    QCOMPARE(records.filter(QStringLiteral("Cannot get identifier")),
        QStringList()
            << "NpXmlNetworkDataSource::parseModule|Cannot get identifier for module with id = 99 version = 1"
            << "NpXmlNetworkDataSource::parseModule|Cannot get identifier for module with id = 99 version = "
               "1");
    // The main unit whose first child is <foo/> is logged and kept with no parameters.
    QVERIFY(records.contains(QStringLiteral(
        "NpXmlNetworkDataSource::parseParameters|Expected tag \"parameters\", founded tag is foo")));
}

// Loads a stored map with the main unit's stored settings, a ТУТС module and a device with an
// unknown module, and checks the blocks and parameters the loader builds.
void TestNetworkDescription::storedMapRebuildsBlocksAndSettings()
{
    LogCollector log;
    // kStoredMainUnit is spliced into device 1 ahead of its ТУТС module.
    const QSharedPointer<NpNetwork> network = load(QStringLiteral(
        R"(<network id="2" name="NpNetwork" type="NP" network_segment="5">
             <manager update="0" reconfigure="0" interface="COM\/dev/ttyS2" network_control="no"><settings/><connections/></manager>
             <device id="1" name="A"><settings timeout="3" address="5"/>%1
               <module id="15" version="258" name="ТУТС"><parameters><item id="inputs" visible="no"/></parameters></module>
               <connections/></device>
             <device id="2" name="B"><settings address="6"/>
               <module id="99" version="1"><parameters><item id="x" visible="no"/></parameters></module>
               <connections/></device>
           </network>)")
                                                       .arg(QLatin1String(kStoredMainUnit)));
    QVERIFY(network);
    const QSharedPointer<TarvexNpDevice> a = network->npDevice(1);
    QCOMPARE(blocksOf(a.data()), QStringLiteral("11/2 15/258"));
    QCOMPARE(a->timeout(), 3);
    // Built from the description: every parameter of the fixture's main unit is there.
    QCOMPARE(a->block({MainUnit, 2})->parameters().size(), 10);
    TParameter *temperature = telemetry(a.data(), MainUnit, 2, "temperature");
    QVERIFY(!temperature->isVisible());
    // auto="yes" keeps temperature auto-updated, and severity "avary" is read as 5.
    QVERIFY(temperature->isAutoupdate());
    QVERIFY(temperature->isControlled());
    QCOMPARE(temperature->severity().toInt(), 5);
    // Limits are compared as typed values of the parameter, so the stored texts -5 and 50 are
    // converted to its value type.
    QCOMPARE(temperature->minC(), temperature->toTypedValue(-5));
    QCOMPARE(temperature->maxC(), temperature->toTypedValue(50));
    TParameter *line = telemetry(a.data(), MainUnit, 2, "line_state");
    QVERIFY(!line->isAutoupdate());
    // "notify" is read as severity 2, and normal="2" becomes the normal value.
    QCOMPARE(line->severity().toInt(), 2);
    QCOMPARE(line->normal().toInt(), 2);
    TParameter *voltage = telemetry(a.data(), MainUnit, 2, "voltage");
    QVERIFY(!voltage->isControlled());
    QVERIFY(voltage->isAutoupdate());
    QVERIFY(!telemetry(a.data(), Tuts, TutsVersion, "inputs")->isVisible());
    // The stored item with no matching parameter is logged and skipped without stopping the load.
    QVERIFY(log.records().contains(
        QStringLiteral("NpNetworkLoader::parseParameters|Parameter is NULL for id = no_such_parameter")));
    // A module without a description gives no block and its settings are not applied.
    QCOMPARE(blocksOf(network->npDevice(2).data()), QString());
    auto *manager = static_cast<NpManager *>(network->manager().data());
    // Stored zeros are kept as given rather than replaced by the defaults, and
    // network_control="no" turns control off.
    QCOMPARE(manager->updatePeriod(), 0);
    QVERIFY(!manager->networkControl());
}

// Checks that addresses in the network_segment attribute with no device of their own get a device
// added during loading.
void TestNetworkDescription::segmentCompletion()
{
    const QSharedPointer<NpNetwork> network = load(QStringLiteral(
        R"(<network id="2" name="n" network_segment="3,5"><manager><settings/><connections/></manager>
             <device id="7" name="seven"><settings address="3"/><connections/></device></network>)"));
    // "3,5" lists addresses 3 and 5; device 7 already has address 3.
    QCOMPARE(network->segment(), QList<quint8>() << 3 << 5);
    QCOMPARE(network->npDevices().size(), 2);
    // Address 5 gets device 8, the next id after 7, named "5" and with the default timeout 4.
    const QSharedPointer<TarvexNpDevice> added = network->npDevice(8);
    QVERIFY(added);
    QCOMPARE(int(added->networkAddress()), 5);
    QCOMPARE(added->name(), QStringLiteral("5"));
    QCOMPARE(added->timeout(), 4);

    // A segment that is no station set keeps the one the network had.
    LogCollector log;
    // Reloads into the existing network through a data source made here; the tag list is empty.
    QVERIFY(m_loader.loadNetwork(network,
        *QScopedPointer<NpXmlNetworkDataSource>(new NpXmlNetworkDataSource(networkElement(
            QStringLiteral("<network id=\"2\" name=\"n\" network_segment=\"x\"><manager/></network>")))),
        {}));
    QCOMPARE(network->segment(), QList<quint8>() << 3 << 5);
    QVERIFY(log.records().contains(
        QStringLiteral("NpNetworkLoader::loadNetwork|Can not load network_segment=x")));
    // Reloading emptied the network first; the segment's stations came back as new devices.
    QCOMPARE(network->npDevices().size(), 2);
    // Both segment stations are rebuilt from the kept segment, so device 1 now has address 3 and
    // the name "3".
    QCOMPARE(network->npDevice(1)->name(), QStringLiteral("3"));
}

// Checks how stored connection items are turned into links between the manager and devices, and
// which items are refused.
void TestNetworkDescription::managerLinks()
{
    LogCollector log;
    const QSharedPointer<NpNetwork> network = load(QStringLiteral(
        R"(<network id="2" name="n"><manager interface="COM\x"><settings/><connections>
             <item object_id="1" side="anything" foreign_side="np_device"/><item object_id="9" foreign_side="np_a"/>
           </connections></manager>
           <device id="1"><settings address="4"/><connections><item object_id="-1" side="np_device" foreign_side="np_manager"/>
             <item object_id="2" side="np_b" foreign_side="np_radio"/></connections></device>
           <device id="2"><settings address="6"/><connections/></device></network>)"));
    // Only records from createManagerConnections are compared, in the order they were written.
    const QStringList errors
        = log.records().filter(QStringLiteral("NpNetworkLoader::createManagerConnections"));
    QCOMPARE(errors,
        QStringList()
            << "NpNetworkLoader::createManagerConnections|!!!!!!!!!!!!!NpNetworkLoader: START TO CREATE "
               "MANAGER "
               "CONNECTIONS!!!!!!!!!!!!!"
            << "NpNetworkLoader::createManagerConnections|Невозможно соединить: np_a и np_device"
            << "NpNetworkLoader::createManagerConnections|Невозможно соединить: np_b и np_device"
            << "NpNetworkLoader::createManagerConnections|Невозможно соединить: np_radio и np_device"
            << "NpNetworkLoader::createManagerConnections|Не найдено устройство id=9");
    // The item for device 1's np_device is made, while device id 9 is not found and is logged.
    QCOMPARE(linksOf(network->manager()->connections()), QStringList() << "np_manager>1.np_device");
    // Device 1 links to the manager and to device 2's np_radio.
    QCOMPARE(linksOf(network->npDevice(1)->connections()),
        QStringList() << "np_device>m.np_manager"
                      << "np_b>2.np_radio");
    // A link stored under one end only is made from that end only.
    QVERIFY(linksOf(network->npDevice(2)->connections()).isEmpty());

    // Without a port name the manager may not be linked.
    log.clear();
    // The same links with the manager's interface attribute left out.
    const QSharedPointer<NpNetwork> unlinked = load(QStringLiteral(
        R"(<network id="2" name="n"><manager><settings/><connections><item object_id="1" foreign_side="np_device"/></connections></manager>
           <device id="1" name="A"><settings/><connections><item object_id="-1" side="np_device"/></connections></device></network>)"));
    // Without a port name, canConnect is false, and neither end gets a link.
    QVERIFY(linksOf(unlinked->manager()->connections()).isEmpty());
    QVERIFY(linksOf(unlinked->npDevice(1)->connections()).isEmpty());
    // The refusal is logged from both the manager side and the device side.
    QVERIFY(log.records().contains(QStringLiteral("NpNetworkLoader::createManagerConnections|NpNetworkLoader:"
                                                  " Cannot connect, because canConnect = false")));
    // The device-side record also names the device, its connector and the manager connector, which
    // is empty here.
    QVERIFY(log.records().contains(QStringLiteral("NpNetworkLoader::createDeviceConnections|Cannot connect, "
                                                  "because canConnect = ложь\nInformation: DeviceName = A , "
                                                  "connector = Порт ПК\nInformation: Manager connector = ")));
}

// Checks a network with no manager element, and the cases in which the loader gives no network at
// all.
void TestNetworkDescription::missingManagerPart()
{
    LogCollector log;
    const QSharedPointer<NpNetwork> network = load(QStringLiteral(
        R"(<network id="2" name="n"><foo/><device id="1"><settings/><connections/></device></network>)"));
    // A manager exists even though none was stored, and the device is still loaded.
    QVERIFY(network->manager());
    QCOMPARE(network->npDevices().size(), 1);
    QVERIFY(log.records().contains(
        QStringLiteral("NpNetworkLoader::loadNetworkComponents|ManagerInfo is not specified.")));
    // No network without an id or a name.
    QVERIFY(!load(QStringLiteral("<network name=\"n\"><manager/></network>")));
    // Missing name also gives a null network.
    QVERIFY(!load(QStringLiteral("<network id=\"3\"><manager/></network>")));
    // A root element that is not <network> gives nothing even with id and name present.
    QVERIFY(
        !m_loader.loadNetwork(m_builder, networkElement(QStringLiteral("<net id=\"3\" name=\"n\"/>")), {}));
}

// Checks that saving a network neither changes pending device work and blocking nor emits any of
// the watched device signals.
void TestNetworkDescription::saveKeepsBlockedDevicesAndQueues()
{
    const QSharedPointer<NpNetwork> network = sample();
    const QSharedPointer<TarvexNpDevice> a = network->npDevice(1);
    const QSharedPointer<TarvexNpDevice> b = network->npDevice(2);
    // A read waits in A's polling list (a write that an SNMP SET answered waits in the transport's
    // queue for A, which a clear request would drop); B is blocked, as under a rebuild or a
    // routing download.
    TParameter *temperature = telemetry(a.data(), MainUnit, 2, "temperature");
    // Asks for temperature's next update, which puts a read in A's polling list.
    temperature->onUpdateNext(10);
    // QTRY_COMPARE runs the event loop until the read is queued or the timeout passes.
    QTRY_COMPARE(a->pollingQueue().size(), 1);
    b->setBlocked(true);
    // The spies are set up after the queue and block state are in place, so they see only what the
    // save emits.
    QSignalSpy cleared(a.data(), &TarvexNpDevice::clearDeviceQueue);
    QSignalSpy stopped(a.data(), &TarvexNpDevice::stopMyProcess);
    QSignalSpy blockedA(a.data(), &TarvexNpDevice::blockedChanged);
    QSignalSpy blockedB(b.data(), &TarvexNpDevice::blockedChanged);

    // A blocked device is saved too: ids with module counts show device 1 with two modules and
    // device 2 with one.
    const QSharedPointer<QDomDocument> document = save(network);
    QStringList ids;
    for (QDomElement d
         = document->documentElement().firstChildElement().firstChildElement(QStringLiteral("device"));
         !d.isNull(); d = d.nextSiblingElement(QStringLiteral("device")))
        ids << d.attribute(QStringLiteral("id")) + QLatin1Char('/')
                + QString::number(d.elementsByTagName("module").size());
    // Both device elements are there, in id order.
    QCOMPARE(ids,
        QStringList() << "1/2"
                      << "2/1");
    // The save leaves the queued read and its requested flag as they were.
    QCOMPARE(a->pollingQueue().size(), 1);
    QVERIFY(temperature->isRequested());
    QVERIFY(b->isBlocked());
    // No clear request for A's transport queue, so its writes go out.
    QCOMPARE(cleared.size(), 0);
    QCOMPARE(stopped.size(), 0);
    QCOMPARE(blockedA.size(), 0);
    QCOMPARE(blockedB.size(), 0);
}

// Checks what an empty manager and an empty segment look like when saved, and that the all-zero
// segment loads back as empty.
void TestNetworkDescription::emptyManagerConnectionsAndSegment()
{
    QSharedPointer<NpNetwork> network
        = m_builder->build(1, QStringLiteral("n"), 0, nullptr).dynamicCast<NpNetwork>();
    network->ensureManager();
    const QDomElement stored = save(network)->documentElement().firstChildElement();
    // The defaults the writer puts out for an untouched manager, with an empty connections
    // element.
    QCOMPARE(canonical(stored),
        QStringLiteral("network id=\"1\" name=\"n\" network_segment=\"%1\" type=\"NP\"\n"
                       "  manager connected_device_address=\"0\" network_control=\"no\" reconfigure=\"60\" "
                       "update=\"4\"\n"
                       "    settings address=\"0\" timeout=\"4\"\n"
                       "    connections \n")
            .arg(QString(254, QLatin1Char('0'))));
    NpXmlNetworkDataSource source(stored);
    // The data source returns the segment attribute as stored: 254 zero characters.
    QCOMPARE(source.networkSegment(), QString(254, QLatin1Char('0')));
    const QSharedPointer<NpNetwork> loaded
        = m_loader.loadNetwork(m_builder, stored, {}).dynamicCast<NpNetwork>();
    // With no address marked, the loaded network has no segment stations.
    QVERIFY(loaded->segment().isEmpty());
}

// Rows with 2 and 12 stations show that the number of unblocking records follows the station
// count, not the link count.
void TestNetworkDescription::loadUnblocksEveryDeviceOnce_data()
{
    QTest::addColumn<int>("stations");
    QTest::newRow("2") << 2;
    QTest::newRow("12") << 12;
}

// A line of stations behind the manager: the connections the load makes end in one unblocking
// pass, one record per station, however many connections there are (a pass per connection
// filled the day's log at once on a full network).
void TestNetworkDescription::loadUnblocksEveryDeviceOnce()
{
    // Builds a chain: manager to device 1, then each device's np_b to the next device's np_a.
    QFETCH(int, stations);
    // The manager has an interface, so canConnect allows its link to device 1.
    QString xml = QStringLiteral(R"(<network id="2" name="n"><manager interface="COM\x"><settings/><connections>
        <item object_id="1" side="np_manager" foreign_side="np_device"/></connections></manager>)");
    for (int s = 1; s <= stations; ++s) {
        // Each device's address equals its id.
        xml += QStringLiteral(R"(<device id="%1"><settings address="%1"/><connections>)").arg(s);
        // Device 1 stores its manager link under object_id -1; each later device stores its link
        // back to the previous one.
        if (s == 1)
            xml += QStringLiteral(R"(<item object_id="-1" side="np_device" foreign_side="np_manager"/>)");
        else
            xml += QStringLiteral(R"(<item object_id="%1" side="np_a" foreign_side="np_b"/>)").arg(s - 1);
        // All devices but the last also store the link forward, so each inner link is written
        // under both ends.
        if (s < stations)
            xml += QStringLiteral(R"(<item object_id="%1" side="np_b" foreign_side="np_a"/>)").arg(s + 1);
        xml += QStringLiteral("</connections></device>");
    }
    xml += QStringLiteral("</network>");
    LogCollector log;
    const QSharedPointer<NpNetwork> network = load(xml);
    // No segment is given, so only the stored devices exist.
    QCOMPARE(network->npDevices().size(), stations);
    QStringList expected;
    for (int s = 1; s <= stations; ++s)
        expected << QStringLiteral("NpNetwork::deviceConnectionChanged|Unblocking device: %1").arg(s);
    // Exactly one "Unblocking device" record per station, in id order, e.g. ids 1 and 2 for the
    // two-station row.
    QCOMPARE(log.records().filter(QStringLiteral("NpNetwork::deviceConnectionChanged|")), expected);
    // The pass still leaves the hop distances of the line.
    for (int s = 1; s <= stations; ++s)
        QCOMPARE(network->npDevice(s)->hopDistance(), s);
}

// Runs the suite without a GUI application, which these model and loader tests do not need.
QTEST_GUILESS_MAIN(TestNetworkDescription)
#include "tst_networkdescription.moc"
