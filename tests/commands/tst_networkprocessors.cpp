// The processors that change the NP network and rebuild it (commands 6, 22, 23, 24, 25, 26) over
// the wire where the MIB has a leaf for them: a test agent with the board's settings controller on
// temporary folders and the real map manager in its own thread, holding the network that the
// settings describe (stations 5, 6 and 7, no port to reach them).
#include "tests/commands/processoragent.h"
#include "tests/commands/taskstatus.h"
#include "tests/link/threadhold.h"
#include "tests/model/logcollector.h"
#include "tests/tools/loghold.h"

#include "agent/kavrixmapmanager.h"
#include "commands/clearnetworkconfigprocessor.h"
#include "commands/clearroutingtableprocessor.h"
#include "commands/connectionnptypeprocessor.h"
#include "commands/getmapprocessor.h"
#include "commands/processormanager.h"
#include "commands/routingprocessor.h"
#include "commands/routingtableprocessor.h"
#include "commands/updatenetworkconfigprocessor.h"
#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "mib/intmibentry.h"
#include "mib/stringmibentry.h"
#include "model/connection.h"
#include "model/map.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

#include <QtTest>

#include <future>
#include <memory>

using np::network::NpManager;
using np::network::NpNetwork;
using np::network::TarvexNpDevice;
using qel_core::network::Connection;

namespace {

// OID suffixes for the leaves this test serves. initTestCase passes each one through
// ProcessorAgent::oid to register it, and the set and value calls use them as they stand.
const QString kConnectionType = QStringLiteral(".1.1.6.0");
const QString kRouting = QStringLiteral(".1.2.3.0");
const QString kUpdate = QStringLiteral(".1.2.4.0");
const QString kClearNetwork = QStringLiteral(".1.2.5.0");
const QString kClearRouting = QStringLiteral(".1.2.1.1.0");
const QString kGetMap = QStringLiteral(".1.4.99.0");

// Builds the argument list for the routing table commands: station and port for a get, plus the
// other station for a set. Only a negative c is dropped. So params(5, 1) gives {5, 1}, params(5,
// 1, 7) gives {5, 1, 7}, and params(5, 1, 0) gives {5, 1, 0}, which removes a link.
QList<int> params(int a, int b, int c = -1)
{
    return c < 0 ? QList<int>{a, b} : QList<int>{a, b, c};
}

} // namespace

// The slots share one agent, one map manager and one set of registered processors, all made in
// initTestCase. cleanup leaves the ProcessorManager with no current command, so each test can
// start its own command.
class TestNetworkProcessors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void connectionType_data();
    void connectionType();
    void connectionTypeHoldsTheBlockerUntilRebuilt();
    void connectionTypeRefused_data();
    void connectionTypeRefused();
    void clearNetwork();
    void routingTableLinks();
    void routingTableRefusals_data();
    void routingTableRefusals();
    void clearRoutingTable();
    void reconfigureFailsWithoutStations_data();
    void reconfigureFailsWithoutStations();
    void reconfigureStationMissing();
    void reconfigureProgressAndStop();
    void reconfigureStoppedBeforeItStarts_data();
    void reconfigureStoppedBeforeItStarts();
    void reconfigureNotEndedByAnEarlierStop();
    void reconfigureEndsThroughAReload();
    void routingDownload();
    void routingRestartedRightAfterItsEnd();
    void routingProcessorGoesDuringADownload();
    void mapForDownload();

private:
    QVariant setting(const QString& key, const QString& branch) const;
    void setSetting(const QString& key, const QString& branch, const QVariant& value) const;
    QSharedPointer<NpNetwork> network() const;
    // Runs f in the map manager's thread and returns only after f has finished. A blocking queued
    // call made from that same thread would deadlock, so call it only from the test thread.
    template <typename F> void inModel(F f) { QMetaObject::invokeMethod(m_mapManager, f, Qt::BlockingQueuedConnection); }
    // Returns once no command is current, so later checks see the final lastResult.
    void waitIdle();

    // Owns the settings controller, the memory and output folders, and the tool that sends SET and
    // GET requests.
    std::unique_ptr<ProcessorAgent> m_agent;
    // Collects log records. init clears it, so each test matches only its own lines.
    std::unique_ptr<LogCollector> m_log;
    // Lives in its own thread. cleanupTestCase ends it with deleteLater and waits for that thread
    // to be destroyed.
    KavrixMapManager* m_mapManager = nullptr;
    // The map manager is given this by pointer. The manager is deleted in cleanupTestCase, before
    // this member goes.
    ConnectionTypeProcessor m_connectionTypes;
    // Order matters: tests reach the RoutingProcessor as m_processors.at(3), the fourth one pushed
    // in initTestCase.
    std::vector<std::unique_ptr<CommandInterface>> m_processors;
};

void TestNetworkProcessors::initTestCase()
{
    // Registers QList<int> under this name so routing table arguments can travel in QVariant and
    // through queued connections.
    qRegisterMetaType<QList<int>>("QList<int>");
    m_agent = std::make_unique<ProcessorAgent>();
    QVERIFY(m_agent->isValid());
    m_log = std::make_unique<LogCollector>();
    // The settings are written before requestInit because the map manager builds the network from
    // them. The segment "5,6,7" is what gives the three stations checked below.
    setSetting(NP_ADDRESS_KEY, DEVICE_CONFIGURATION_BRANCH, 5);
    setSetting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH, QStringLiteral("ETHERNET\\127.0.0.1"));
    setSetting(NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH, QStringLiteral("5,6,7"));

    m_mapManager = new KavrixMapManager;
    m_mapManager->setFolder(m_agent->memory);
    m_mapManager->setSettings(m_agent->settings.get());
    m_mapManager->setConnectionTypeProcessor(&m_connectionTypes);
    m_mapManager->requestInit();
    // The wait runs on another thread so that wait_for can cap it at 60 seconds, instead of
    // blocking this thread with no limit.
    std::future<void> initialised = std::async(std::launch::async, [this] { m_mapManager->waitInitialized(); });
    QVERIFY(initialised.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QVERIFY(network());
    // Polled, because the stations may appear after initialisation reports done.
    QTRY_COMPARE(network()->npDevices().size(), 3);

    // Every processor that needs the network gets this same pointer, so they all see the manager's
    // current network.
    const QSharedPointer<qel_core::network::ANetwork> model = network();
    ArmSettingsController* settings = m_agent->settings.get();
    m_processors.push_back(std::make_unique<ConnectionNPTypeProcessor>(model, settings, m_mapManager));
    m_processors.push_back(std::make_unique<ClearNetworkConfigProcessor>(model, m_mapManager));
    m_processors.push_back(std::make_unique<UpdateNetworkConfigProcessor>(model));
    m_processors.push_back(std::make_unique<RoutingProcessor>(model));
    m_processors.push_back(std::make_unique<ClearRoutingTableProcessor>(model, settings, m_mapManager));
    m_processors.push_back(std::make_unique<RoutingTableProcessor>(model, settings, m_mapManager));
    m_processors.push_back(std::make_unique<GetMapProcessor>(settings, m_mapManager));
    // One TaskStatus each for the current task, progress and stop leaves. The reconfigure and
    // routing tests read and write these leaves.
    for (ProcessorCommand status : {CURRENT_TASK_COMMAND, CURRENT_TASK_PROGRESS_COMMAND, STOP_CURRENT_TASK_COMMAND})
        m_processors.push_back(std::make_unique<TaskStatus>(status));
    // Registration lets ProcessorManager route set, get and stop by command id, both from the
    // agent and from direct calls in the tests.
    for (const std::unique_ptr<CommandInterface>& processor : m_processors)
        ProcessorManager::instance()->registerProcessor(processor.get());

    const auto readWrite = SnmpMibLeaf::ReadWrite;
    // Each entry binds an OID to a command id. Every leaf is read-write, so the tests can both SET
    // it and read it back.
    QVERIFY(m_agent->start({
        new StringMibEntry(ProcessorAgent::oid(kConnectionType), QString(), CONNECTION_NP_TYPE_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kClearRouting), 0, CLEAR_ROUTING_TABLE_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kRouting), 0, ROUTING_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kUpdate), 0, UPDATE_NETWORK_CONFIG_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kClearNetwork), 0, CLEAR_NETWORK_CONFIG_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kCurrentTask), 0, CURRENT_TASK_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kProgress), 0, CURRENT_TASK_PROGRESS_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kStopTask), 0, STOP_CURRENT_TASK_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kGetMap), 0, GET_MAP_COMMAND, readWrite),
    }));
}

void TestNetworkProcessors::cleanupTestCase()
{
    // The agent stops first so no request reaches a processor while teardown runs. The processors
    // are cleared before the manager they were given is deleted.
    m_agent->stop();
    m_processors.clear();
    if (m_mapManager) {
        // A QPointer becomes null once the thread object is destroyed, which the loop below waits
        // for.
        QPointer<QThread> thread = m_mapManager->thread();
        m_mapManager->requestClear();
        m_mapManager->deleteLater();
        QDeadlineTimer deadline(30000);
        // qWait keeps this thread's event loop running, so the deletion can finish. The loop gives
        // up after 30 seconds.
        while (thread && !deadline.hasExpired())
            QTest::qWait(10);
    }
    m_agent.reset();
}

void TestNetworkProcessors::init()
{
    m_log->clear();
}

void TestNetworkProcessors::cleanup()
{
    waitIdle();
}

void TestNetworkProcessors::waitIdle()
{
    // A command type of 0 means no command is current. The check polls for up to 60 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType(), 0, 60000);
}

QVariant TestNetworkProcessors::setting(const QString& key, const QString& branch) const
{
    // Reads from the same named settings set that the processors write, so the tests see what a
    // command stored.
    return SettingsGlobal::instance()->value(key, branch, m_agent->settings->settingsName());
}

void TestNetworkProcessors::setSetting(const QString& key, const QString& branch, const QVariant& value) const
{
    // Saves right after writing, so the stored settings match the value before the next command
    // runs.
    SettingsGlobal::instance()->setValue(value, key, branch, m_agent->settings->settingsName());
    SettingsGlobal::instance()->save(m_agent->settings->settingsName());
}

QSharedPointer<NpNetwork> TestNetworkProcessors::network() const
{
    // Returns null when no map named "map" exists, or when its network is not an NpNetwork.
    const QSharedPointer<qel_core::network::Map> map = m_mapManager->map(QStringLiteral("map"));
    return map ? map->network().dynamicCast<NpNetwork>() : QSharedPointer<NpNetwork>();
}

// Columns: the value sent, the np type and np port expected in the settings, and the text the leaf
// then shows. Lower-case sides count as upper case ("COM\b" gives np_b). Side A, or no side,
// clears the port. USB leaves the port alone and shows only "USB".
void TestNetworkProcessors::connectionType_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("npType");
    QTest::addColumn<QString>("npPort");
    QTest::addColumn<QString>("display");
    // np-port is "np_b" before each set, so a kept value shows.
    QTest::newRow("COM") << "COM" << "COM" << "" << "COM";
    QTest::newRow("COM side B") << "COM\\B" << "COM" << "np_b" << "COM\\B";
    QTest::newRow("COM side b") << "COM\\b" << "COM" << "np_b" << "COM\\B";
    QTest::newRow("COM side a") << "COM\\a" << "COM" << "" << "COM";
    QTest::newRow("IP2COM side B") << "IP2COM\\127.0.0.1:4001\\B" << "IP2COM\\127.0.0.1:4001" << "np_b"
                                   << "IP2COM\\127.0.0.1:4001\\B";
    QTest::newRow("IP2COM side A") << "IP2COM\\127.0.0.1:4001\\A" << "IP2COM\\127.0.0.1:4001" << ""
                                   << "IP2COM\\127.0.0.1:4001";
    QTest::newRow("IP2COM without a TCP port") << "IP2COM\\127.0.0.1" << "IP2COM\\127.0.0.1" << ""
                                               << "IP2COM\\127.0.0.1";
    QTest::newRow("USB keeps np-port") << "USB\\FFFF:0001" << "USB\\FFFF:0001" << "np_b" << "USB";
    QTest::newRow("USB with a serial number")
        << "USB\\NP adapter (0042)" << "USB\\NP adapter (0042)" << "np_b" << "USB";
}

void TestNetworkProcessors::connectionType()
{
    QFETCH(QString, value);
    QFETCH(QString, npType);
    QFETCH(QString, npPort);
    QFETCH(QString, display);
    // Setting np_b first means a row expecting np_b proves the value was kept or set. A row
    // expecting an empty port proves it was cleared.
    setSetting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, QStringLiteral("np_b"));
    const QString mapFile = m_agent->memoryFile(QStringLiteral("map.map"));
    // The map file is removed so that finding it again shows this set saved the map.
    QFile::remove(mapFile);
    QSignalSpy rebuilt(m_mapManager, &KavrixMapManager::reconfiguredx);

    QCOMPARE(m_agent->set(kConnectionType, QStringLiteral("s"), value).exitCode, 0);
    QCOMPARE(setting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH).toString(), npType);
    QCOMPARE(setting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH).toString(), npPort);
    // This is checked before waitIdle, so the map is on disk by the time the SET has answered.
    QVERIFY(QFile::exists(mapFile));
    waitIdle();
    // One set gives exactly one rebuild, seen through reconfiguredx.
    QCOMPARE(rebuilt.size(), 1);
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_OK);
    // The rebuilt network took the port: the display text names it, while it is being captured (the
    // tool doubles every backslash).
    display.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Example: for the "COM side B" row, display COM\B becomes COM\\B, so the leaf must read
    // "COM\\B (connection lost)" inside quotes.
    QCOMPARE(m_agent->value(kConnectionType), QStringLiteral("\"%1 (connection lost)\"").arg(display));
}

void TestNetworkProcessors::connectionTypeHoldsTheBlockerUntilRebuilt()
{
    // The rebuild is held in the model's thread while this thread handles whatever the processor
    // reports: only the rebuild's end frees the Blocker.
    {
        // The rebuild stops at this log line until the scope closes. waitEntered confirms it got
        // there.
        LogHold rebuild(QStringLiteral("KavrixMapManager::reconfigurex|Loading np network from settings..."));
        QCOMPARE(m_agent->set(kConnectionType, QStringLiteral("s"), QStringLiteral("COM")).exitCode, 0);
        QVERIFY(rebuild.waitEntered());
        // Handles what the processor posted to this thread, so the checks below see its state
        // after those events.
        QCoreApplication::processEvents();
        QCOMPARE(ProcessorManager::instance()->currentCommandType(), int(CONNECTION_NP_TYPE_COMMAND));
        // While the first set is held, both a second connection type and an update are refused.
        // The first command stays current and lastResult becomes COMMAND_BUSY.
        QVERIFY(m_agent->set(kConnectionType, QStringLiteral("s"), QStringLiteral("COM\\B")).exitCode != 0);
        QVERIFY(m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("0")).exitCode != 0);
        QCoreApplication::processEvents();
        QCOMPARE(ProcessorManager::instance()->currentCommandType(), int(CONNECTION_NP_TYPE_COMMAND));
        QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_BUSY);
        // The port is empty, as the accepted "COM" left it. The refused "COM\B" would have stored
        // np_b.
        QCOMPARE(setting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH).toString(), QString());
    }
    // Now the rebuild goes on and ends.
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_OK);
    // Once idle, the current task leaf reads 0.
    QCOMPARE(m_agent->value(kCurrentTask), QStringLiteral("0"));
}

void TestNetworkProcessors::connectionTypeRefused_data()
{
    // Columns: the value given to the processor and the log line it must write. Empty text and a
    // null value each have their own message.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QVariant(QStringLiteral("")) << "ConnectionNPTypeProcessor::set|Input data is empty.";
    QTest::newRow("null") << QVariant() << "ConnectionNPTypeProcessor::set|Input data is null.";
    // No port form allows these: nothing is stored and nothing is rebuilt.
    const QString notAPort = QStringLiteral("ConnectionNPTypeProcessor::set|Input data is not a port. data=");
    // Among these: a side on ETHERNET or USB, a lower-case type, a bad address octet, TCP ports 0,
    // 65536, 04001 and empty, a name of 301 characters, and embedded CR, LF or NUL.
    const QStringList refused {
        "ETHERNET\\127.0.0.1\\B", "USB\\FFFF:0001\\A", "com\\B", "COMX", "COM\\tty S0", "ETHERNET\\",
        "ETHERNET\\localhost", "ETHERNET\\10.0.0.256", "IP2COM\\converter:4001", "IP2COM\\127.0.0.1:0",
        "IP2COM\\127.0.0.1:65536", "IP2COM\\127.0.0.1:04001", "IP2COM\\127.0.0.1:", "TCP\\127.0.0.1", "USB\\",
        "COM\n", "IP2COM\\127.0.0.1\r\n", QStringLiteral("USB\\a") + QChar(0) + "b", "USB\\a\nb",
        QStringLiteral("USB\\") + QString(301, QLatin1Char('x')), QString(65441, QLatin1Char('A')),
        // C1 controls and the Unicode line and paragraph separators break a line as well.
        QStringLiteral("USB\\a") + QChar(0x85) + "b", QStringLiteral("USB\\a") + QChar(0x9B) + "b",
        QStringLiteral("USB\\a") + QChar(0x2028) + "b", QStringLiteral("USB\\a") + QChar(0x2029) + "b"};
    // Row names use the first 40 characters. The expected log line holds only the first 64
    // characters of the data, so a very long value is matched by its start.
    for (const QString& text : refused)
        QTest::newRow(qPrintable(text.left(40))) << QVariant(text) << notAPort + text.left(64);
}

void TestNetworkProcessors::connectionTypeRefused()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const QString before = setting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH).toString();
    const QString side = setting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH).toString();
    QSignalSpy rebuilt(m_mapManager, &KavrixMapManager::reconfiguredx);
    // The call goes straight to ProcessorManager so that a null QVariant can be sent. The refusal
    // is returned at once, with no rebuild started.
    QCOMPARE(ProcessorManager::instance()->set(CONNECTION_NP_TYPE_COMMAND, value), COMMAND_ERROR);
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    // Neither setting moved and no rebuild was signalled.
    QCOMPARE(setting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH).toString(), before);
    QCOMPARE(setting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH).toString(), side);
    QCOMPARE(rebuilt.size(), 0);
    // Polled, because the log record may arrive after the call returns.
    QTRY_VERIFY(m_log->records().contains(text));
}

void TestNetworkProcessors::clearNetwork()
{
    // Guarded pointers, so the test can see the old stations destroyed without keeping them alive,
    // as a QSharedPointer would.
    QList<QPointer<TarvexNpDevice>> before;
    for (const QSharedPointer<TarvexNpDevice>& station : network()->npDevices())
        before << station.data();
    QCOMPARE(before.size(), 3);
    // A 0 is refused over SNMP, and a text value is refused directly. The network keeps its three
    // stations.
    QVERIFY(m_agent->set(kClearNetwork, QStringLiteral("i"), QStringLiteral("0")).exitCode != 0);
    QCOMPARE(network()->npDevices().size(), 3);
    QCOMPARE(ProcessorManager::instance()->set(CLEAR_NETWORK_CONFIG_COMMAND, QStringLiteral("x")), COMMAND_ERROR);

    QSignalSpy rebuilt(m_mapManager, &KavrixMapManager::reconfiguredx);
    // Only a 1 clears the network and starts a rebuild.
    QCOMPARE(m_agent->set(kClearNetwork, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
    QTRY_COMPARE(rebuilt.size(), 1);
    // Fresh stations for the segment's addresses; the old ones are gone. They end in the model's thread,
    // so they are looked at there, never half destroyed.
    const auto oldLeft = [&] {
        int left = 0;
        inModel([&] {
            for (const QPointer<TarvexNpDevice>& old : before)
                left += old.isNull() ? 0 : 1;
        });
        return left;
    };
    // Polled until the model thread has destroyed every old station.
    QTRY_COMPARE(oldLeft(), 0);
    QList<int> addresses;
    inModel([&] {
        for (const QSharedPointer<TarvexNpDevice>& station : network()->npDevices())
            addresses << station->networkAddress();
    });
    // Sorted, so the check does not depend on the order npDevices returns.
    std::sort(addresses.begin(), addresses.end());
    QCOMPARE(addresses, (QList<int>{5, 6, 7}));
    // After the 1 is taken, the leaf reads back 0.
    QCOMPARE(m_agent->value(kClearNetwork), QStringLiteral("0"));
}

void TestNetworkProcessors::routingTableLinks()
{
    ProcessorManager* manager = ProcessorManager::instance();
    // Returns the immediate answer when it is not OK. Otherwise it waits for idle and returns
    // lastResult, so a failure in the later part still shows.
    auto set = [&](int a, int port, int b) {
        const CommandResult answer = manager->set(ROUTING_TABLE_COMMAND, QVariant::fromValue(params(a, port, b)));
        waitIdle();
        return answer == COMMAND_OK ? manager->lastResult() : answer;
    };
    // Returns the connected station, or the negated error code, which cannot be taken for a
    // station address.
    auto get = [&](int a, int port) {
        QVariant result;
        const CommandResult answer = manager->get(ROUTING_TABLE_COMMAND, QVariant::fromValue(params(a, port)), result);
        return answer == COMMAND_OK ? result.toInt() : -answer;
    };
    const QString mapFile = m_agent->memoryFile(QStringLiteral("map.map"));
    // Removed so the next check shows that a routing table set saves the map.
    QFile::remove(mapFile);

    QCOMPARE(set(5, 1, 7), COMMAND_OK);
    // Ports 1, 2 and 3 are stored as np_a, np_b and np_radio. An entry reads
    // "addr1,port1,addr2,port2;", and port2 stays empty until the other side is set. So set(5, 1,
    // 7) stores "5,np_a,7,;".
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QStringLiteral("5,np_a,7,;"));
    QVERIFY(QFile::exists(mapFile));
    QCOMPARE(get(5, 1), 7);
    // Station 7 has no port in the entry yet, so its side cannot be read.
    QCOMPARE(get(7, 2), -COMMAND_ERROR);
    QTRY_VERIFY(m_log->records().contains(
        QStringLiteral("RoutingTableProcessor::get|Can not get connected station for addr1=7; port=np_b")));

    // The other side completes the link.
    QCOMPARE(set(7, 2, 5), COMMAND_OK);
    // set(7, 2, 5) fills port2 of the existing entry rather than adding a new one.
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QStringLiteral("5,np_a,7,np_b;"));
    QCOMPARE(get(7, 2), 5);
    QCOMPARE(get(5, 1), 7);
    QTRY_VERIFY(m_log->records().contains(QStringLiteral(
        "RoutingTableProcessor::setx|Setting up routing element: addr1=7 on port1=np_b to addr2=5")));

    // 0 removes a link only from its first station.
    QCOMPARE(set(7, 2, 0), COMMAND_OK);
    // set(7, 2, 0) leaves the table as it was. set(5, 1, 0) from the first station then removes
    // the whole entry.
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QStringLiteral("5,np_a,7,np_b;"));
    QCOMPARE(set(5, 1, 0), COMMAND_OK);
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QString());
    QCOMPARE(get(5, 1), -COMMAND_ERROR);
    // A half link is found from its first station only.
    QCOMPARE(set(6, 3, 5), COMMAND_OK);
    // A one-sided entry on np_radio. get(5, 3) fails because station 5's side of the entry has no
    // port.
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QStringLiteral("6,np_radio,5,;"));
    QCOMPARE(get(6, 3), 5);
    QCOMPARE(get(5, 3), -COMMAND_ERROR);
    QCOMPARE(set(6, 3, 0), COMMAND_OK);
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QString());
}

void TestNetworkProcessors::routingTableRefusals_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    const QString check = QStringLiteral("RoutingTableProcessor::getParams|");
    // A plain string is not a list, so "5,1" counts as zero parameters. Ports outside 1..3 and
    // addr1 256 are refused.
    QTest::newRow("get one") << false << QVariant::fromValue(QList<int>{5})
                             << check + "Has got incorrect number of parameters. size=1";
    QTest::newRow("get port 4") << false << QVariant::fromValue(params(5, 4))
                                << check + "Has got unknown port=4";
    QTest::newRow("get port 0") << false << QVariant::fromValue(params(5, 0)) << check + "Has got unknown port=0";
    QTest::newRow("get addr1 256") << false << QVariant::fromValue(params(256, 1))
                                   << check + "Has got incorrect addr1=256";
    QTest::newRow("get text") << false << QVariant(QStringLiteral("5,1"))
                              << check + "Has got incorrect number of parameters. size=0";
    // A set with two values is refused by set itself. The other set rows fail in getParams and are
    // logged under it.
    QTest::newRow("set two") << true << QVariant::fromValue(params(5, 1))
                             << "RoutingTableProcessor::set|Has got incorrect number of parameters. size=2";
    QTest::newRow("set four") << true << QVariant::fromValue(QList<int>{5, 1, 7, 1})
                              << check + "Has got incorrect number of parameters. size=4";
    // params would drop a negative third value, so {5, 1, -1} is built from the first two and then
    // -1 is appended.
    QTest::newRow("set addr2 -1") << true << QVariant::fromValue(params(5, 1, 0).mid(0, 2) << -1)
                                  << check + "Has got incorrect addr2=-1";
    QTest::newRow("set addr1 -5") << true << QVariant::fromValue(params(-5, 1, 7))
                                  << check + "Has got incorrect addr1=-5";
}

void TestNetworkProcessors::routingTableRefusals()
{
    QFETCH(bool, write);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    // Taken before the call, to show that a refused call leaves the stored table untouched.
    const QString before = setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString();
    if (write) {
        // A refused set also becomes lastResult. A get leaves no lastResult to check.
        QCOMPARE(ProcessorManager::instance()->set(ROUTING_TABLE_COMMAND, value), COMMAND_ERROR);
        waitIdle();
        QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    } else {
        QVariant result;
        QCOMPARE(ProcessorManager::instance()->get(ROUTING_TABLE_COMMAND, value, result), COMMAND_ERROR);
    }
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), before);
    // On failure, the message lists every collected record.
    QTRY_VERIFY2(m_log->records().contains(text), qPrintable(m_log->records().join(QLatin1Char('\n'))));
}

void TestNetworkProcessors::clearRoutingTable()
{
    ProcessorManager* manager = ProcessorManager::instance();
    // Both sides are set, so the table holds one complete link: "5,np_a,6,np_b;".
    QCOMPARE(manager->set(ROUTING_TABLE_COMMAND, QVariant::fromValue(params(5, 1, 6))), COMMAND_OK);
    waitIdle();
    QCOMPARE(manager->set(ROUTING_TABLE_COMMAND, QVariant::fromValue(params(6, 2, 5))), COMMAND_OK);
    waitIdle();
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QStringLiteral("5,np_a,6,np_b;"));
    // The rebuild cabled the stations of the link.
    auto cabled = [this] {
        int links = 0;
        inModel([&] {
            for (const QSharedPointer<TarvexNpDevice>& station : network()->npDevices()) {
                for (const char* name : {"np_a", "np_b", "np_radio"})
                    links += station->connection(QLatin1String(name))->connectedObjects().size();
            }
        });
        return links;
    };
    QTRY_COMPARE(cabled(), 2);

    // A 0 is refused and the table stays as it was.
    QVERIFY(m_agent->set(kClearRouting, QStringLiteral("i"), QStringLiteral("0")).exitCode != 0);
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QStringLiteral("5,np_a,6,np_b;"));

    QSignalSpy rebuilt(m_mapManager, &KavrixMapManager::reconfiguredx);
    QCOMPARE(m_agent->set(kClearRouting, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
    // The setting and the network's own table are empty by the time the SET answers. The rebuild
    // follows, after which no ports are cabled.
    QCOMPARE(setting(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH).toString(), QString());
    QCOMPARE(network()->routingTable().size(), 0);
    QTRY_COMPARE(rebuilt.size(), 1);
    QCOMPARE(cabled(), 0);
    QCOMPARE(m_agent->value(kClearRouting), QStringLiteral("0"));
}

void TestNetworkProcessors::reconfigureFailsWithoutStations_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("debug");
    QTest::addColumn<QString>("processed");
    // 0, a value outside the segment, and -1 all update the whole segment. The logged list ends
    // with ", ". A station address in the segment updates only that station.
    QTest::newRow("whole segment") << "0" << "Updating all stations in segment: 5, 6, 7, " << "5, 6, 7, ";
    QTest::newRow("not in the segment") << "300" << "Updating all stations in segment: 5, 6, 7, " << "5, 6, 7, ";
    QTest::newRow("negative") << "-1" << "Updating all stations in segment: 5, 6, 7, " << "5, 6, 7, ";
    QTest::newRow("one station") << "6" << "Updating station address=6" << "6";
}

void TestNetworkProcessors::reconfigureFailsWithoutStations()
{
    QFETCH(QString, value);
    QFETCH(QString, debug);
    QFETCH(QString, processed);
    // No station answers (there is no port): every reconfiguration fails, and the command says so.
    QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), value).exitCode, 0);
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    const QStringList records = m_log->records();
    QVERIFY(records.contains(QStringLiteral("UpdateNetworkConfigProcessor::setx|") + debug));
    QVERIFY(records.contains(QStringLiteral("UpdateNetworkConfigProcessor::onReconfigurationFinished|"
                                            "Reconfiguration processed devs: ")
                             + processed));
    QCOMPARE(m_agent->value(kUpdate), QStringLiteral("0"));
}

void TestNetworkProcessors::reconfigureStationMissing()
{
    // Station 9 is put in both the settings and the network's segment but has no station in the
    // network. Both are restored straight after the set, so later tests see 5, 6, 7 whatever the
    // checks find.
    setSetting(NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH, QStringLiteral("5,6,7,9"));
    network()->setSegment({5, 6, 7, 9});
    const SnmpToolRunner::Result result = m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("9"));
    network()->setSegment({5, 6, 7});
    setSetting(NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH, QStringLiteral("5,6,7"));
    QVERIFY(result.exitCode != 0);
    // The refusal comes inside the set, so no command is left current.
    QCOMPARE(ProcessorManager::instance()->currentCommandType(), 0);
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    QTRY_VERIFY(m_log->records().contains(
        QStringLiteral("UpdateNetworkConfigProcessor::setx|Can not find station by address=9")));
}

void TestNetworkProcessors::reconfigureProgressAndStop()
{
    // Held so the test can emit the manager's progress signal itself.
    NpManager* manager = network()->npManager().data();
    {
        // The first station's search is held as it begins, so the run cannot end meanwhile.
        LogHold searching(QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: 5"));
        QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("0")).exitCode, 0);
        QVERIFY(searching.waitEntered());
        // While the search is held, the current task leaf names the update and progress starts at
        // 0.
        QCOMPARE(m_agent->value(kCurrentTask), QString::number(UPDATE_NETWORK_CONFIG_COMMAND));
        QCOMPARE(m_agent->value(kProgress), QStringLiteral("0"));
        // A progress signal from the manager sets the leaf to its percent: 42 here.
        emit manager->reconfigurationProgress(42, QStringLiteral("step"));
        QTRY_COMPARE(m_agent->value(kProgress), QStringLiteral("42"));
        // The stop is accepted, yet the update stays current until the run has ended.
        QCOMPARE(m_agent->set(kStopTask, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
        QCOMPARE(m_agent->value(kCurrentTask), QString::number(UPDATE_NETWORK_CONFIG_COMMAND));
        const SnmpToolRunner::Result busy = m_agent->set(kRouting, QStringLiteral("i"), QStringLiteral("1"));
        // A routing SET is refused while the update is current, and the tool reports noAccess.
        QVERIFY2(busy.all().contains(QStringLiteral("noAccess")), qPrintable(busy.all()));
    }
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_CANCELLED);
    // The stop reached the manager before the first station's search could end: no other station
    // was searched.
    const QStringList records = m_log->records();
    QVERIFY(!records.contains(QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: 6")));
    QVERIFY(!records.contains(QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: 7")));
}

void TestNetworkProcessors::reconfigureStoppedBeforeItStarts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("lastStation");
    // lastStation is the station a full later run must search: 5 alone, or 7 as the last of the
    // segment.
    QTest::newRow("one station") << "5" << "5";
    QTest::newRow("whole segment") << "0" << "7";
}

void TestNetworkProcessors::reconfigureStoppedBeforeItStarts()
{
    QFETCH(QString, value);
    QFETCH(QString, lastStation);
    const QString searched = QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: ");
    const QString ended = QStringLiteral("UpdateNetworkConfigProcessor::onReconfigurationFinished|"
                                         "Reconfiguration processed devs: ");
    {
        // The manager's thread takes the run only after the stop.
        ThreadHold hold(m_mapManager);
        // Both the update and the stop are answered while the manager's thread is still held.
        QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), value).exitCode, 0);
        QCOMPARE(m_agent->set(kStopTask, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
    }
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_CANCELLED);
    // Whatever the stop left queued in the manager's thread has run, and its ends have been handled.
    inModel([] {});
    QCoreApplication::processEvents();
    QStringList records = m_log->records();
    // No station was searched, and the run ended once.
    QVERIFY2(records.filter(searched).isEmpty(), qPrintable(records.join(QLatin1Char('\n'))));
    QCOMPARE(records.filter(ended).size(), 1);
    // The run took the stop itself; it did not go on to the manager as a stop that missed its run.
    QVERIFY(!records.contains(QStringLiteral("NpManager::stopReconfigureDevice|Reconfiguration is already finished!")));
    QCOMPARE(ProcessorManager::instance()->currentCommandType(), 0);

    // The next run goes to its own end (no station answers without a port).
    m_log->clear();
    QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), value).exitCode, 0);
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    records = m_log->records();
    QVERIFY(records.contains(searched + lastStation));
    QCOMPARE(records.filter(ended).size(), 1);
}

void TestNetworkProcessors::reconfigureNotEndedByAnEarlierStop()
{
    const QString stopped = QStringLiteral("NpManager::stopReconfigureDevice|Reconfiguration is already finished!");
    std::unique_ptr<ThreadHold> beforeStop;
    {
        // A stop reaches the manager only after the run has ended.
        LogHold ending(QStringLiteral("NpManager::onBuilderFinished|Finished reconfiguring device: 5"));
        QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("5")).exitCode, 0);
        QVERIFY(ending.waitEntered());
        // The stop's call to the manager waits behind this hold. The manager has not yet answered
        // it when the command is already cancelled, as the check after waitIdle shows.
        beforeStop = std::make_unique<ThreadHold>(m_mapManager, false);
        QCOMPARE(m_agent->set(kStopTask, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
    }
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_CANCELLED);
    QVERIFY(!m_log->records().contains(stopped));

    // The next run is asked for before the manager answers that stop; the answer does not end it.
    auto beforeNextRun = std::make_unique<ThreadHold>(m_mapManager, false);
    QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("0")).exitCode, 0);
    // Releasing the first hold lets the late stop reach the manager, which logs that no run is
    // going. The new update must stay current through the events that answer posts.
    beforeStop.reset();
    QTRY_VERIFY(m_log->records().contains(stopped));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(ProcessorManager::instance()->currentCommandType(), int(UPDATE_NETWORK_CONFIG_COMMAND));
    // It runs to its own end (no station answers without a port).
    beforeNextRun.reset();
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    QVERIFY(m_log->records().contains(
        QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: 7")));
}

void TestNetworkProcessors::reconfigureEndsThroughAReload()
{
    QSignalSpy reloaded(m_mapManager, &KavrixMapManager::reconfiguredx);
    // Station 5 counts as online, so that its search asks it (and waits) rather than end at once.
    inModel([this] { network()->deviceByAddress(5)->setOnline(true); });
    {
        LogHold searching(QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: 5"));
        QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("0")).exitCode, 0);
        QVERIFY(searching.waitEntered());
        // The network is loaded again from the settings, as a SET of the segment has it, while the
        // first station is searched.
        QMetaObject::invokeMethod(m_mapManager, "reconfigurex", Qt::QueuedConnection);
    }
    // Exactly one reload happens during the held run.
    QTRY_COMPARE(reloaded.size(), 1);
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    // The run ends with COMMAND_ERROR, and no "Ignored" record is logged for the builder that the
    // reload replaced.
    QVERIFY(m_log->records().filter(QStringLiteral("NpManager::onBuilderFinished|Ignored")).isEmpty());

    // The next run goes over the new stations to its end.
    m_log->clear();
    QCOMPARE(m_agent->set(kUpdate, QStringLiteral("i"), QStringLiteral("0")).exitCode, 0);
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    QVERIFY(m_log->records().contains(QStringLiteral("TarvexNpDeviceBuilder::startSearch|Blocking device: 7")));
}

void TestNetworkProcessors::routingDownload()
{
    // Without a port no station takes its table: the download fails.
    QCOMPARE(m_agent->set(kRouting, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
    waitIdle();
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    QTRY_VERIFY(m_log->records().contains(
        QStringLiteral("RoutingProcessor::onRouterFinished|Routing command is finished with problems.")));
    QCOMPARE(m_agent->value(kRouting), QStringLiteral("0"));
    // A null value is refused.
    QCOMPARE(ProcessorManager::instance()->set(ROUTING_COMMAND, QVariant()), COMMAND_ERROR);
    waitIdle();

    // Stopped while the manager's thread holds its first request back.
    {
        // The router logs its lock of station 5 while the manager's thread is held. The stop and
        // waitIdle both complete inside the hold, so the cancellation does not wait for that
        // thread.
        ThreadHold hold(m_mapManager);
        QCOMPARE(m_agent->set(kRouting, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
        QCOMPARE(m_agent->value(kCurrentTask), QString::number(ROUTING_COMMAND));
        QTRY_VERIFY(m_log->records().contains(QStringLiteral("ExtNpRouter::lockNetwork|Blocking device: 5")));
        QCOMPARE(m_agent->set(kStopTask, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
        waitIdle();
    }
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_CANCELLED);
    // Without a running download there is nothing to stop.
    QCOMPARE(m_processors.at(3)->stop(), COMMAND_ERROR);
}

void TestNetworkProcessors::routingRestartedRightAfterItsEnd()
{
    // Straight to the processor, so a set can follow the end of a download before this thread has
    // handled what that download left in its queue.
    CommandInterface* routing = m_processors.at(3).get();
    const QString ended = QStringLiteral("RoutingProcessor::onRouterFinished|Routing command is finished with problems.");
    // The manager's thread stays held for the whole test, so the first download's end is queued
    // and not yet handled when the second setx comes.
    ThreadHold hold(m_mapManager);
    QCOMPARE(routing->setx(1), COMMAND_OK);
    QCOMPARE(routing->stop(), COMMAND_OK);
    // The event loop of this thread must stay still here: the wait polls without it.
    quint8 percent = 0;
    QDeadlineTimer deadline(30000);
    // progress returns true while a download runs. msleep waits without handling events, polling
    // for up to 30 seconds.
    while (routing->progress(percent) && !deadline.hasExpired())
        QThread::msleep(10);
    QVERIFY(!routing->progress(percent));

    // The second download starts while the first one's leftovers are still queued.
    QCOMPARE(routing->setx(1), COMMAND_OK);
    QTRY_VERIFY(m_log->records().contains(ended));
    // Room for the first router's deletion to be reported too.
    QTest::qWait(200);
    // The second download still runs and can be stopped.
    QVERIFY(routing->progress(percent));
    QCOMPARE(routing->stop(), COMMAND_OK);
    // Each download logs its own end, two in all.
    QTRY_COMPARE(m_log->records().count(ended), 2);
    QVERIFY(!routing->progress(percent));
}

void TestNetworkProcessors::routingProcessorGoesDuringADownload()
{
    // A processor of its own, not known to the processor manager, deleted while its download waits
    // for the manager's thread: the download is cancelled and has ended when the deletion returns.
    auto routing = std::make_unique<RoutingProcessor>(network());
    ThreadHold hold(m_mapManager);
    QCOMPARE(routing->setx(1), COMMAND_OK);
    QTRY_VERIFY(m_log->records().contains(QStringLiteral("ExtNpRouter::lockNetwork|Blocking device: 5")));
    // The processor is destroyed while its download is held.
    routing.reset();
    // Checked without polling: the unlock is logged by the time the reset returns.
    QVERIFY(m_log->records().contains(QStringLiteral("ExtNpRouter::unlockNetwork|Unblocking device: 5")));
}

void TestNetworkProcessors::mapForDownload()
{
    // Files the map command writes to the agent's output folder.
    const QString outputMap = m_agent->output + QStringLiteral("/map.map");
    const QString outputSettings = m_agent->output + QStringLiteral("/settings.xml");
    // 0 and -1 are refused over SNMP, and a text value is refused directly. None of them writes a
    // map to the output folder.
    for (const QString& refused : {QStringLiteral("0"), QStringLiteral("-1")}) {
        QVERIFY(m_agent->set(kGetMap, QStringLiteral("i"), refused).exitCode != 0);
        QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    }
    QCOMPARE(ProcessorManager::instance()->set(GET_MAP_COMMAND, QStringLiteral("text")), COMMAND_ERROR);
    QVERIFY(!QFile::exists(outputMap));

    // Removed from memory, so the command must write the map afresh before copying it.
    QFile::remove(m_agent->memoryFile(QStringLiteral("map.map")));
    QCOMPARE(m_agent->set(kGetMap, QStringLiteral("i"), QStringLiteral("1")).exitCode, 0);
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_OK);
    // The map was written for the copy, and both copies are the working files.
    QFile map(outputMap);
    QVERIFY(map.open(QIODevice::ReadOnly));
    // Each output file is compared byte for byte with the working file of the same name.
    QCOMPARE(map.readAll(), m_agent->readMemoryFile(QStringLiteral("map.map")));
    QFile settings(outputSettings);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), m_agent->readMemoryFile(QStringLiteral("settings.xml")));
    // The output folder holds nothing else: never the secrets.
    QCOMPARE(QDir(m_agent->output).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("map.map"), QStringLiteral("settings.xml")}));
    // After the 1 is taken, the leaf reads back 0.
    QCOMPARE(m_agent->value(kGetMap), QStringLiteral("0"));
}

// Creates the application and runs the private slots in declaration order.
QTEST_MAIN(TestNetworkProcessors)
#include "tst_networkprocessors.moc"
