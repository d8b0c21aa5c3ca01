// The default network described from the settings, and the NP network builder that loads the
// routing table from the settings. The settings are the board settings controller's own file,
// written with its defaults in a temporary board tree.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "discovery/npsettingsnetworkdatasource.h"
#include "discovery/tarvexnpnetworkbuilder.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/settingsglobal.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/npnetwork.h"
#include "tests/model/logcollector.h"

using namespace np::network;

namespace {
// This branch holds the manager-side keys np-address, np-port and np-type.
const QString kDeviceBranch = QStringLiteral("configuration/device-configuration");
// This branch holds network-segment and routing-table.
const QString kNetworkBranch = QStringLiteral("configuration/network-configuration");

// "id:side>foreign" per link, in list order.
QString linksText(const QList<NpConnectionItem> &links)
{
    QStringList out;
    for (const NpConnectionItem &l : links)
        out << QStringLiteral("%1:%2>%3").arg(l.objectId).arg(l.side, l.foreignSide);
    return out.join(QLatin1Char(' '));
}

// "address/id/name/timeout[links]" per device item.
QString devicesText(const QList<NpDeviceItem> &items)
{
    QStringList out;
    for (const NpDeviceItem &d : items) {
        QStringList keys;
        // All connection keys are listed first, but only the links stored under the item's own id
        // are printed. For example, "1/1/Station address 1/4[1|-1:np_device>np_manager]" means
        // address 1, id 1, that name, timeout 4, key 1, and one link to the manager (-1).
        for (int key : d.connections.keys())
            keys << QString::number(key);
        out << QStringLiteral("%1/%2/%3/%4[%5|%6]")
                   .arg(d.address)
                   .arg(d.id)
                   .arg(d.name)
                   .arg(d.timeout)
                   .arg(keys.join(QLatin1Char(',')), linksText(d.connections.value(d.id)));
    }
    return out.join(QStringLiteral("; "));
}
} // namespace

class TestSettingsDataSource : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void init();
    void cleanup();
    void defaultSettings();
    void managerAddress_data();
    void managerAddress();
    void managerPort();
    void stationsFromSegmentAndRoutingTable_data();
    void stationsFromSegmentAndRoutingTable();
    void withoutSettings();
    void builderLoadsRoutingTable_data();
    void builderLoadsRoutingTable();
    void builtNetworkCarriesTheConnectionType();

private:
    void set(const QString &key, const QString &branch, const QString &value);
    QSharedPointer<NpNetwork> build();

    // The board tree is recreated for each test by init(), so no test sees another test's
    // settings.
    QScopedPointer<QTemporaryDir> m_board;
    QScopedPointer<ArmSettingsController> m_settings;
};

void TestSettingsDataSource::cleanupTestCase()
{
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
}

void TestSettingsDataSource::init()
{
    m_board.reset(new QTemporaryDir);
    const QString flash = m_board->path() + QStringLiteral("/flash");
    QDir().mkpath(flash);
    // The settings file sits in the flash directory, and ftp and memory are siblings inside the
    // same temporary board tree.
    m_settings.reset(new ArmSettingsController(flash + QStringLiteral("/settings.xml"),
        m_board->path() + QStringLiteral("/ftp"), flash, m_board->path() + QStringLiteral("/memory"), flash));
    // init() writes the controller's defaults, which every test below starts from.
    QVERIFY(m_settings->init());
}

void TestSettingsDataSource::cleanup()
{
    // The settings are cleared and the controller destroyed before the temporary directory is
    // removed. Posted deferred deletes are then flushed so that objects scheduled for deletion go
    // before the next test.
    m_settings->clear();
    m_settings.reset();
    m_board.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSettingsDataSource::set(const QString &key, const QString &branch, const QString &value)
{
    // The value is written through SettingsGlobal into the controller's own settings file under
    // branch/key; note the argument order value, key, branch, name.
    SettingsGlobal::instance()->setValue(value, key, branch, m_settings->settingsName());
}

QSharedPointer<NpNetwork> TestSettingsDataSource::build()
{
    // The builder gets no connection-type processor here.
    TarvexNpNetworkBuilder builder(m_settings.data(), nullptr);
    // Segment number 0 and no parent.
    return builder.build(1, QStringLiteral("NpNetwork"), 0, nullptr).dynamicCast<NpNetwork>();
}

void TestSettingsDataSource::defaultSettings()
{
    const QSharedPointer<NpNetwork> network = build();
    NpSettingsNetworkDataSource source(network, m_settings.data());
    QCOMPARE(source.networkId(), 1);
    QCOMPARE(source.networkName(), QStringLiteral("NpNetwork"));
    // With the defaults, the segment text is "1".
    QCOMPARE(source.networkSegment(), QStringLiteral("1"));

    NpManagerItem manager;
    manager.address = 9;
    manager.networkControl = true;
    // address and networkControl are set beforehand so the test can show that getManagerInfo does
    // not overwrite them.
    QVERIFY(source.getManagerInfo(QStringLiteral("1.2"), manager));
    QCOMPARE(manager.timeout, 4);
    QCOMPARE(manager.update, 30);
    QCOMPARE(manager.reconfigure, 60);
    QCOMPARE(int(manager.connectedDeviceAddress), 1);
    QCOMPARE(manager.interface, QStringLiteral("COM"));
    QCOMPARE(manager.port, QString());
    // The manager's own links are stored under key -1.
    QCOMPARE(manager.connections.keys(), QList<int>() << -1);
    QCOMPARE(linksText(manager.connections.value(-1)), QStringLiteral("1:np_manager>np_device"));
    // What the caller set is left alone.
    QCOMPARE(int(manager.address), 9);
    QVERIFY(manager.networkControl);

    QList<NpDeviceItem> items;
    QVERIFY(source.deviceItems(QStringLiteral("1.2"), items));
    // The defaults describe one station, at address 1, with timeout 4.
    QCOMPARE(devicesText(items), QStringLiteral("1/1/Station address 1/4[1|-1:np_device>np_manager]"));
    QVERIFY(items.first().modules.isEmpty());
    QVERIFY(items.first().identifiers.isEmpty());
}

void TestSettingsDataSource::managerAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");
    QTest::newRow("7") << "7" << 7;
    QTest::newRow("255") << "255" << 255;
    // 300, non-numbers, negatives and a missing key all fall back to address 1; 7 and 255 are
    // kept.
    QTest::newRow("300 is too large") << "300" << 1;
    QTest::newRow("abc") << "abc" << 1;
    QTest::newRow("negative") << "-5" << 1;
    QTest::newRow("missing") << QString() << 1;
}

void TestSettingsDataSource::managerAddress()
{
    QFETCH(QString, text);
    QFETCH(int, address);
    // A null row removes the key outright instead of writing an empty value.
    if (text.isNull())
        SettingsGlobal::instance()->remove(
            kDeviceBranch + QStringLiteral("/np-address"), m_settings->settingsName());
    else
        set(QStringLiteral("np-address"), kDeviceBranch, text);
    NpSettingsNetworkDataSource source(build(), m_settings.data());
    NpManagerItem manager;
    QVERIFY(source.getManagerInfo(QString(), manager));
    QCOMPARE(int(manager.connectedDeviceAddress), address);
    QCOMPARE(manager.connections.value(-1).first().objectId, address);
    QList<NpDeviceItem> items;
    QVERIFY(source.deviceItems(QString(), items));
    // Address 1 yields a single item; any other address yields two, the manager's station beside
    // station 1.
    QCOMPARE(items.size(), address == 1 ? 1 : 2);
    // Only the item at the manager's address carries links under its own id.
    for (const NpDeviceItem &item : items)
        QCOMPARE(item.connections.value(item.id).isEmpty(), item.address != address);
}

void TestSettingsDataSource::managerPort()
{
    set(QStringLiteral("np-port"), kDeviceBranch, QStringLiteral("np_a"));
    set(QStringLiteral("np-address"), kDeviceBranch, QStringLiteral("4"));
    set(QStringLiteral("np-type"), kDeviceBranch, QStringLiteral("IP2COM"));
    set(QStringLiteral("responce-timeout"), QStringLiteral("device-state"), QStringLiteral("7"));
    set(QStringLiteral("network-segment"), kNetworkBranch, QStringLiteral("4"));
    NpSettingsNetworkDataSource source(build(), m_settings.data());
    NpManagerItem manager;
    QVERIFY(source.getManagerInfo(QString(), manager));
    QCOMPARE(manager.port, QStringLiteral("np_a"));
    QCOMPARE(manager.interface, QStringLiteral("IP2COM"));
    QCOMPARE(manager.timeout, 7);
    // np-port becomes both the manager's port and the far side of the manager link, as in
    // "4:np_manager>np_a".
    QCOMPARE(linksText(manager.connections.value(-1)), QStringLiteral("4:np_manager>np_a"));
    QList<NpDeviceItem> items;
    QVERIFY(source.deviceItems(QString(), items));
    QCOMPARE(devicesText(items), QStringLiteral("4/4/Station address 4/7[4|-1:np_a>np_manager]"));
}

void TestSettingsDataSource::stationsFromSegmentAndRoutingTable_data()
{
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("routing");
    QTest::addColumn<QString>("devices");
    // m is the manager link that the station-1 item carries in every row.
    const QString m = QStringLiteral("-1:np_device>np_manager");
    // A radio entry links both ends to each other, so station 5 appears with a link back to 1.
    QTest::newRow("radio link") << "1"
                                << "1,np_radio,5,np_radio;"
                                << "1/1/Station address 1/4[1|" + m
            + " 5:np_radio>np_radio]; 5/5/Station address 5/4[5|1:np_radio>np_radio]";
    // A radio port paired with a cable port is dropped entirely, and station 5 does not appear.
    QTest::newRow("one radio end is ignored") << "1"
                                              << "1,np_a,5,np_radio;"
                                              << "1/1/Station address 1/4[1|" + m + "]";
    // Items come out in ascending address order (1, 3, 9). Station 3 shows the link from each
    // entry, in table order, seen from its own side.
    QTest::newRow("cable links both ways, ascending addresses") << "1"
                                                                << "9,np_a,3,np_b;3,np_a,1,np_b;"
                                                                << "1/1/Station address 1/4[1|" + m
            + " 3:np_b>np_a]; 3/3/Station address 3/4[3|9:np_b>np_a 1:np_a>np_b]; "
              "9/9/Station address 9/4[9|3:np_a>np_b]";
    // Character i of the 254-digit text stands for address i + 1: setting indexes 1 and 2 adds
    // stations 2 and 3, and station 1 is there through the manager.
    QString bitmap(254, QLatin1Char('0'));
    bitmap[1] = QLatin1Char('1');
    bitmap[2] = QLatin1Char('1');
    QTest::newRow("254-digit segment")
        << bitmap << QString()
        << "1/1/Station address 1/4[1|" + m + "]; 2/2/Station address 2/4[2|]; 3/3/Station address 3/4[3|]";
    // In the list form "7,2" the stations are sorted to 2 and 7, and station 1 is added although
    // it is not listed.
    QTest::newRow("list segment without the manager's station")
        << "7,2" << QString()
        << "1/1/Station address 1/4[1|" + m + "]; 2/2/Station address 2/4[2|]; 7/7/Station address 7/4[7|]";
    // An empty segment still yields the manager's station 1.
    QTest::newRow("empty segment") << "" << QString() << "1/1/Station address 1/4[1|" + m + "]";
}

void TestSettingsDataSource::stationsFromSegmentAndRoutingTable()
{
    QFETCH(QString, segment);
    QFETCH(QString, routing);
    QFETCH(QString, devices);
    set(QStringLiteral("network-segment"), kNetworkBranch, segment);
    set(QStringLiteral("routing-table"), kNetworkBranch, routing);
    NpSettingsNetworkDataSource source(build(), m_settings.data());
    // networkSegment returns the stored text unchanged.
    QCOMPARE(source.networkSegment(), segment);
    QList<NpDeviceItem> items;
    QVERIFY(source.deviceItems(QString(), items));
    QCOMPARE(devicesText(items), devices);
}

void TestSettingsDataSource::withoutSettings()
{
    // Without settings both queries return false and leave their outputs untouched, which is why
    // timeout stays 9.
    NpSettingsNetworkDataSource source(build(), nullptr);
    QCOMPARE(source.networkId(), 1);
    QCOMPARE(source.networkName(), QStringLiteral("NpNetwork"));
    QCOMPARE(source.networkSegment(), QString());
    NpManagerItem manager;
    manager.timeout = 9;
    QVERIFY(!source.getManagerInfo(QString(), manager));
    QCOMPARE(manager.timeout, 9);
    QVERIFY(manager.connections.isEmpty());
    QList<NpDeviceItem> items;
    QVERIFY(!source.deviceItems(QString(), items));
    QVERIFY(items.isEmpty());
}

void TestSettingsDataSource::builderLoadsRoutingTable_data()
{
    QTest::addColumn<QString>("routing");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("empty") << QString() << QString() << QStringList();
    QTest::newRow("good") << "1,np_a,2,np_b;2,np_radio,3,np_radio;"
                          << "1,np_a,2,np_b;2,np_radio,3,np_radio;" << QStringList();
    // The three-field entry is dropped while the good entries are kept, and one error is logged.
    // The encoded table ends with ';' even when the input does not.
    QTest::newRow("one entry of three fields among good ones")
        << "1,np_a,2,np_b;4,np_a,5;2,np_radio,3,np_radio"
        << "1,np_a,2,np_b;2,np_radio,3,np_radio;"
        << (QStringList()
               << "NpRoutingTable::decode|There is connection info, which has incorrect structure. "
                  "routing_table=1,np_a,2,np_b;4,np_a,5;2,np_radio,3,np_radio");
    // An address that cannot be parsed leaves the whole table empty.
    QTest::newRow("bad address")
        << "x,np_a,2,np_b" << QString()
        << (QStringList() << "NpRoutingTable::decode|Can not parse addr1=x; routing_table=x,np_a,2,np_b");
}

void TestSettingsDataSource::builderLoadsRoutingTable()
{
    QFETCH(QString, routing);
    QFETCH(QString, table);
    QFETCH(QStringList, errors);
    set(QStringLiteral("routing-table"), kNetworkBranch, routing);
    // LogCollector gathers records while it lives; the filter keeps only records containing
    // "NpRoutingTable::".
    LogCollector log;
    QObject parent;
    TarvexNpNetworkBuilder builder(m_settings.data(), nullptr);
    const QSharedPointer<NpNetwork> network
        = builder.build(3, QStringLiteral("n"), 5, &parent).dynamicCast<NpNetwork>();
    QVERIFY(network);
    QCOMPARE(network->id(), 3);
    QCOMPARE(network->name(), QStringLiteral("n"));
    QCOMPARE(network->routingTable().encoded(), table);
    // Neither the segment number nor the parent is passed on.
    QVERIFY(network->segment().isEmpty());
    QCOMPARE(network->parent(), nullptr);
    QCOMPARE(log.records().filter(QStringLiteral("NpRoutingTable::")), errors);

    // Without settings the table stays empty.
    TarvexNpNetworkBuilder bare(nullptr, nullptr);
    QVERIFY(
        bare.build(4, QStringLiteral("n"), 0, nullptr).dynamicCast<NpNetwork>()->routingTable().isEmpty());
}

void TestSettingsDataSource::builtNetworkCarriesTheConnectionType()
{
    // The processor is declared outside the scope so it outlives the network and its manager.
    ConnectionTypeProcessor processor;
    {
        TarvexNpNetworkBuilder builder(m_settings.data(), &processor);
        const QSharedPointer<NpNetwork> network
            = builder.build(1, QStringLiteral("n"), 0, nullptr).dynamicCast<NpNetwork>();
        auto *manager = static_cast<NpManager *>(network->ensureManager().data());
        manager->setTranceiverName(QStringLiteral("COM\\/dev/ttyS2"));
        // The manager's connection text must equal what the processor makes for its transceiver
        // with an empty second argument and true.
        QCOMPARE(manager->connectionTypeText(), processor.displayText(manager->tranceiver(), QString(), true));
        QVERIFY(!manager->connectionTypeText().isEmpty());
    }
    // The manager ends later in its thread and still asks the processor for its port on the way.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The test needs only a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSettingsDataSource)
#include "tst_settingsdatasource.moc"
