// The static MIB on the wire: an agent in this process serves the builder's objects with the real
// processors of the task state, the agent's settings, the trap destinations, the station lists and
// the stop, port, reset and save commands (stand-ins answer the other commands), on a small
// station model, the real settings store and the board's settings controller on temporary folders
// and a stand-in map manager in a thread of its own. net-snmp's tools ask it over loopback UDP.
// This thread stands for the model's thread and for the main thread: it turns its event loop while
// a tool waits, so work handed to it from the request threads runs.
#include "tests/commands/fakemapmanager.h"
#include "tests/commands/staticprocessorset.h"
#include "tests/commands/stubprocessor.h"
#include "tests/model/logcollector.h"
#include "tests/model/recordingtransport.h"
#include "tests/model/stationfixture.h"
#include "tests/tools/snmptoolrunner.h"
#include "tests/tools/trapreceiver.h"

#include "commands/itrapaddressupdater.h"
#include "commands/processormanager.h"
#include "discovery/npmanager.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/constants.h"
#include "foundation/istopobserver.h"
#include "foundation/settingschecker.h"
#include "foundation/settingsglobal.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "mib/armstaticmibbuilder.h"
#include "model/connection.h"
#include "snmp/snmpagent.h"

#include <QDomDocument>
#include <QtTest>

#include <memory>

namespace {

// Root OID of every object the agent serves; get(), set() and the walk append a suffix to it, so
// ".1.1.5.0" asks for kBase followed by ".1.1.5.0", and the walk strips ".kBase" back off each
// printed line.
const QString kBase = QStringLiteral("1.3.6.1.4.1.52814.8");

// Gives "<missing>" instead of an empty array when the file cannot be opened, so a missing file
// and an empty file stay apart; a refused set that never creates the file still compares equal
// before and after.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The text of branch/key in a settings file on disk.
QString storedSetting(const QString& path, const QString& branch, const QString& key)
{
    // Reads the file as written to disk, so it shows what the settings store actually saved, not
    // what it holds in memory; an unopenable or unparsable file gives "<unreadable>".
    QDomDocument document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QStringLiteral("<unreadable>");
    QDomElement element = document.documentElement();
    // Each path segment and then the key is looked up as the first child element of that name; for
    // branch "configuration/control-management" and key "trap-address-5" the walk is configuration
    // → control-management → trap-address-5. A null element stays null on later steps, so any
    // absent level ends as "<missing>".
    QStringList names = branch.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    names << key;
    for (const QString& name : qAsConst(names))
        element = element.firstChildElement(name);
    return element.isNull() ? QStringLiteral("<missing>") : element.text();
}

// UTF-8 bytes as upper-case hex pairs joined by spaces, the form snmpget prints after "Hex-STRING:
// " with -Ox; "ab" becomes "61 62". Comparing in hex checks non-ASCII names byte for byte.
QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex(' ').toUpper());
}

// Attached to every stop subject of the processor set, so each stop notification from any
// processor adds one; tests take a count before a set and compare the difference with loadAcquire.
class CountingStopObserver : public IStopObserver
{
public:
    void stop() override { count.ref(); }
    QAtomicInt count;
};

// Hands the stored destinations to the SNMP agent in the agent's thread, as the agent does.
class TrapAddressUpdater : public ITrapAddressUpdater
{
public:
    // Counts the call at once, then queues the work to the agent's thread, so `calls` rises before
    // the set returns while `applied` rises only after the agent has taken the new list. The trap
    // test compares `calls` exactly and waits for `applied` with QTRY.
    void updateTrapAddresses() override
    {
        calls.ref();
        SnmpAgent* agent = this->agent;
        ISettings* settings = this->settings;
        QAtomicInt* applied = &this->applied;
        // With the agent as context object and a queued connection, the lambda always runs later
        // in the agent's thread through its event loop, never inline in the caller's thread, even
        // when both are the same thread.
        QMetaObject::invokeMethod(
            agent,
            [agent, settings, applied] {
                QStringList addresses;
                settings->trapAddresses(addresses);
                agent->updateTrapAddresses(addresses);
                applied->ref();
            },
            Qt::QueuedConnection);
    }
    // Both pointers are filled in by initTestCase before the agent starts; they must be set before
    // the first trap destination set, because the lambda dereferences them unchecked.
    SnmpAgent* agent = nullptr;
    ISettings* settings = nullptr;
    QAtomicInt calls;
    QAtomicInt applied;
};

// A blocking command with work that runs on until it is stopped (command 23 here): 40 % done.
class TaskProcessor : public CommandInterface
{
    Q_OBJECT
public:
    // Answers 0 whatever is asked; the tests read this command's state through the task objects,
    // not through its own get.
    CommandResult get(const QVariant&, QVariant& result) override
    {
        result = 0;
        return COMMAND_OK;
    }
    // Accepts and returns without calling finish(), so the command stays current in
    // ProcessorManager until stop() ends it; this is what lets the task tests see it running with
    // progress 40.
    CommandResult setx(const QVariant&) override { return COMMAND_OK; }
    // Counts the stop and then finishes with COMMAND_CANCELLED; after this the test reads 3 from
    // .2.6.0 and 0 from .2.3.0.
    CommandResult stop() override
    {
        stops.ref();
        finish(COMMAND_CANCELLED);
        return COMMAND_OK;
    }
    // As a blocking command it holds the Blocker while it runs; the task test expects a second
    // blocking set (.1.2.3.0) to be refused with noAccess meanwhile.
    bool isBlocking() const override { return true; }
    ProcessorCommand type() const override { return UPDATE_NETWORK_CONFIG_COMMAND; }
    // Always reports 40 and true, so .2.4.0 reads 40 for as long as this command is current and 0
    // once none is.
    bool progress(quint8& percent) override
    {
        percent = 40;
        return true;
    }
    QAtomicInt stops;
};

// The board's folders below a temporary root: flash (program and dump) folder
// mnt/mtd1/kavrixagent with the network files beside it, output home/ftp, memory home/kavrixagent.
struct BoardFolders
{
    // Only the flash folder and "home" are made here; output() and memory() are not created by
    // this constructor.
    BoardFolders()
    {
        QDir().mkpath(flash());
        QDir().mkpath(dir.path() + QStringLiteral("/home"));
    }
    QString flash() const { return dir.path() + QStringLiteral("/mnt/mtd1/kavrixagent"); }
    QString output() const { return dir.path() + QStringLiteral("/home/ftp"); }
    QString memory() const { return dir.path() + QStringLiteral("/home/kavrixagent"); }
    QString flashFile(const QString& name) const { return flash() + QLatin1Char('/') + name; }
    QString memoryFile(const QString& name) const { return memory() + QLatin1Char('/') + name; }
    QString outputFile(const QString& name) const { return output() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
};

} // namespace

// QtTest runs the private slots in their declared order and all of them share one agent, model,
// settings file and map manager, so state carries from one test to the next: stations added are
// deleted again, init() puts the station address back to 7 and waits for the Blocker to be free
// before each test.
class TestStaticMibWire : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void walkShowsLeavesAndTheRequestedTrapCell();
    void readOnlyObjectsRefuseSets_data();
    void readOnlyObjectsRefuseSets();
    void tableCellsAnswerTheirCommands();
    void trapDestinationReachesTheNextTrap();
    void clearPacketQueue();
    void taskStateFollowsABlockingCommand();
    void blockedStopWaitsForTheRunningCommand();
    void stationBitmapAndConfiguration();
    void stopNeedsTheLatestCode();
    void newPortIsStoredAndStops();
    void agentSettings_data();
    void agentSettings();
    void periodsChangeInTheModelThread();
    void connectedAddressMovesTheManager();
    void segmentRemovesStationsAndRebuilds();
    void ntpServers_data();
    void ntpServers();
    void saveConfiguration();
    // Last: the settings are back to their defaults afterwards.
    void resetToFactorySettings();

private:
    // Runs a net-snmp tool with the shared options in front of the test's own arguments.
    SnmpToolRunner::Result tool(const QString& program, const QStringList& arguments);
    // "TYPE: value" of a GET, or the tool's error text.
    QString get(const QString& suffix, const QStringList& options = QStringList());
    // The tool's whole output of a SET; empty when the set succeeded.
    QString set(const QString& suffix, const QString& type, const QString& value);
    // The stored value of branch/key in the controller's current settings file on disk.
    QString memorySetting(const QString& branch, const QString& key) const;
    np::network::NpManager& npManager() const;
    // Creates a station with the given address in the model; the dynamicCast yields a null pointer
    // when the new device is not a TarvexNpDevice.
    QSharedPointer<np::network::TarvexNpDevice> addStation(int address);

    SnmpToolRunner m_tools;
    // Declared before the controllers that use its folders, so members are destroyed in the
    // reverse order and the temporary folder outlives them.
    BoardFolders m_board;
    std::unique_ptr<ArmSettingsController> m_settings;
    std::unique_ptr<FakeMapManagerThread> m_mapManager;
    std::unique_ptr<qel_core::transport_facade::TransportSystemFacade> m_facade;
    // The transport is made with new and handed to the facade as a raw pointer; the QPointer turns
    // null if the object is deleted elsewhere, so the delete in cleanupTestCase never deletes it
    // twice.
    QPointer<RecordingTransport> m_transport;
    std::unique_ptr<StationFixture> m_model;
    std::unique_ptr<StaticProcessorSet> m_processors;
    // ProcessorManager is given raw pointers, so these shared pointers keep the stub processors
    // and the task processor alive until cleanupTestCase clears them.
    QList<std::shared_ptr<CommandInterface>> m_stubs;
    std::shared_ptr<TaskProcessor> m_task;
    std::unique_ptr<SnmpAgent> m_agent;
    // Passed by address to the processor set, so it must live as long as m_processors; as a plain
    // member it outlives every unique_ptr declared before it only because reset order in
    // cleanupTestCase ends those first.
    TrapAddressUpdater m_updater;
    CountingStopObserver m_stops;
    std::unique_ptr<LogCollector> m_log;
    // Chosen by initTestCase from a free UDP port and used by every tool call; zero until the
    // agent has started.
    quint16 m_port = 0;
};

void TestStaticMibWire::initTestCase()
{
    // QVERIFY returns from initTestCase on failure, so a missing tool or temporary folder stops
    // the whole run before anything is built.
    QVERIFY(m_tools.isValid());
    QVERIFY(m_board.dir.isValid());
    SettingsChecker::setDefaultInterval(200);
    m_log = std::make_unique<LogCollector>();
    m_settings = std::make_unique<ArmSettingsController>(m_board.flashFile(QStringLiteral("settings.xml")),
                                                         m_board.output(), m_board.flash(), m_board.memory(),
                                                         m_board.flash());
    // The controller must load its settings before the map store is attached and before the
    // processors that read it are built.
    QVERIFY(m_settings->init());
    // The map manager runs in its own thread with its map file in the memory folder; the save
    // tests expect the map to appear there first and be copied to flash only on request.
    m_mapManager = std::make_unique<FakeMapManagerThread>(m_board.memoryFile(MAP_FILE_NAME));
    m_settings->setMapStore(m_mapManager->manager);

    m_facade = std::make_unique<qel_core::transport_facade::TransportSystemFacade>();
    // The facade is started before the recording transport is registered; the transport then
    // records every NP packet, which the clear and reset tests count.
    QVERIFY(m_facade->start());
    m_transport = new RecordingTransport;
    m_facade->registerTransport(m_transport.data());

    m_model = std::make_unique<StationFixture>();
    np::network::NpManager& manager = npManager();
    manager.setFacade(m_facade.get());
    manager.setTranceiverName(QStringLiteral("COM\\/dev/ttyS9"));
    // The agent's port is cabled to station 7.
    const QSharedPointer<qel_core::network::Connection> own = manager.connection(QStringLiteral("np_manager"));
    const QSharedPointer<qel_core::network::Connection> peer = m_model->station->connection(QStringLiteral("np_a"));
    own->addConnection(peer.data());
    peer->addConnection(own.data());

    m_processors = std::make_unique<StaticProcessorSet>(m_model->network, m_settings.get(), &m_updater,
                                                        MapManagerLink(m_mapManager->manager));
    // Every processor's stop subject reports to m_stops, so a stop from any of them shows up in
    // one counter.
    for (AbstractStopSubject* subject : qAsConst(m_processors->stopSubjects))
        subject->attach(&m_stops);
    // Stand-ins for the commands of other parts, with values their objects can show.
    const QList<QPair<int, QVariant>> others = {
        {1, QStringLiteral("10.1.1.1")}, {2, QStringLiteral("255.255.0.0")}, {3, QStringLiteral("10.1.1.254")},
        {6, QStringLiteral("COM")}, {20, 0}, {22, 0}, {24, 0}, {25, 0}, {26, 5}, {48, QStringLiteral("running")},
        {49, 0}, {51, QStringLiteral("ok")}, {52, QStringLiteral("01.02.2024 10:00:00")}, {58, 0}, {59, 1}, {60, 1},
        {61, PARAMETER_TRAP_FIELDS}, {63, STATION_TRAP_FIELDS}};
    // Numbers in this list get blocking stubs, the rest non-blocking ones; with finishAtOnce each
    // stub finishes as soon as it runs and hands the Blocker back at once, so none of them leaves
    // a command current for init() to wait on.
    for (const auto& other : others) {
        const bool blocking = QList<int>{1, 2, 3, 6, 20, 24, 26, 49, 51, 58}.contains(other.first);
        auto stub = std::make_shared<StubProcessor>(other.first, blocking);
        stub->getValue = other.second;
        stub->finishAtOnce = true;
        m_stubs << stub;
    }
    // The task processor goes into m_stubs too, so the same loop registers it and the same list
    // keeps it alive.
    m_task = std::make_shared<TaskProcessor>();
    m_stubs << m_task;
    // Real processors and stubs are registered alike; the agent reaches them all through the
    // ProcessorManager singleton.
    for (const auto& p : qAsConst(m_processors->processors))
        ProcessorManager::instance()->registerProcessor(p.get());
    for (const auto& p : qAsConst(m_stubs))
        ProcessorManager::instance()->registerProcessor(p.get());

    m_agent = std::make_unique<SnmpAgent>();
    m_agent->setStateFolder(m_tools.folder() + QStringLiteral("/agent"));
    // The updater gets its agent and settings before the agent starts, since a trap destination
    // set can arrive with the first request.
    m_updater.agent = m_agent.get();
    m_updater.settings = m_settings.get();
    // Up to five attempts, each on a newly chosen free port, because a port found free can be
    // taken before the agent binds it; the loop ends as soon as isStarted() is true.
    for (int attempt = 0; attempt < 5 && !m_agent->isStarted(); ++attempt) {
        m_port = SnmpToolRunner::freeUdpPort();
        QList<SnmpMibEntry*> entries;
        // Only the first attempt builds the objects; later attempts pass an empty list to start().
        if (attempt == 0) {
            ArmStaticMibBuilder builder;
            QVERIFY(builder.build(entries));
        }
        // Reads use community "public" and writes "private", matching get() and set() below.
        m_agent->start(QHostAddress::LocalHost, m_port, APPLICATION_NAME, QStringLiteral("2.2.0"), PRODUCT_OID,
                       entries, 4, QStringLiteral("public"), QStringLiteral("private"));
    }
    QVERIFY(m_agent->isStarted());
}

void TestStaticMibWire::cleanupTestCase()
{
    // The request threads end before the model and the processors they reach.
    m_agent.reset();
    m_processors.reset();
    m_stubs.clear();
    m_task.reset();
    m_model.reset();
    m_facade.reset();
    // The transport is deleted only after the facade it was registered with has gone.
    delete m_transport.data();
    m_mapManager.reset();
    // m_settings is null when initTestCase stopped before creating it; clear() runs only on a
    // controller that exists.
    if (m_settings)
        m_settings->clear();
    m_settings.reset();
    // Objects scheduled with deleteLater during teardown are deleted here, before the test
    // application exits.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestStaticMibWire::init()
{
    // The agent's port is cabled to station 7, which the settings name too.
    SettingsGlobal::instance()->setValue(7, NP_ADDRESS_KEY, QStringLiteral("configuration/device-configuration"),
                                         m_settings->settingsName());
    // A blocking command of an earlier test has handed back the Blocker.
    QTRY_COMPARE(ProcessorManager::instance()->currentCommandType(), 0);
    // Log records of earlier tests are dropped, so a record found later belongs to the current
    // test.
    m_log->clear();
}

SnmpToolRunner::Result TestStaticMibWire::tool(const QString& program, const QStringList& arguments)
{
    // SNMP v2c with numeric OIDs (-On), so output lines start with the numeric OID that get() and
    // the walk match on; a 10-second timeout and -r 0, so each request is sent once and a set that
    // changes state is never applied twice by a retry.
    QStringList all = {QStringLiteral("-v2c"), QStringLiteral("-On"), QStringLiteral("-m"), QString(),
                       QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-r"), QStringLiteral("0")};
    all << arguments;
    return m_tools.run(program, all);
}

QString TestStaticMibWire::get(const QString& suffix, const QStringList& options)
{
    // A successful answer is one line ".OID = TYPE: value"; get() strips the prefix, so for
    // .1.1.5.0 the result is "INTEGER: 7". On a non-zero exit or any other line it returns the
    // whole simplified output, where texts such as "No Such Instance" or "resourceUnavailable" can
    // be searched.
    const QString oid = kBase + suffix;
    const SnmpToolRunner::Result result =
        tool(QStringLiteral("snmpget"), QStringList{QStringLiteral("-c"), QStringLiteral("public")}
                                            << options << QStringLiteral("127.0.0.1:%1").arg(m_port) << oid);
    const QString prefix = QLatin1Char('.') + oid + QStringLiteral(" = ");
    const QString line = result.out.simplified();
    return result.exitCode == 0 && line.startsWith(prefix) ? line.mid(prefix.size()) : result.all().simplified();
}

QString TestStaticMibWire::set(const QString& suffix, const QString& type, const QString& value)
{
    // The type letter is snmpset's own ("i" integer, "s" string); on failure the simplified output
    // carries the error name, such as "badValue", "wrongType", "notWritable" or "noAccess".
    const SnmpToolRunner::Result result =
        tool(QStringLiteral("snmpset"), {QStringLiteral("-c"), QStringLiteral("private"),
                                         QStringLiteral("127.0.0.1:%1").arg(m_port), kBase + suffix, type, value});
    return result.exitCode == 0 ? QString() : result.all().simplified();
}

QString TestStaticMibWire::memorySetting(const QString& branch, const QString& key) const
{
    return storedSetting(m_settings->settingsName(), branch, key);
}

np::network::NpManager& TestStaticMibWire::npManager() const
{
    // Dereferences the manager unchecked; the model built in initTestCase must be present.
    return *m_model->network->npManager();
}

QSharedPointer<np::network::TarvexNpDevice> TestStaticMibWire::addStation(int address)
{
    // The station's name is "station N"; the -1 is passed to newDevice as it stands.
    return m_model->network->newDevice(-1, address, QStringLiteral("station %1").arg(address))
        .dynamicCast<np::network::TarvexNpDevice>();
}

void TestStaticMibWire::walkShowsLeavesAndTheRequestedTrapCell()
{
    const SnmpToolRunner::Result result =
        tool(QStringLiteral("snmpwalk"),
             {QStringLiteral("-c"), QStringLiteral("public"), QStringLiteral("127.0.0.1:%1").arg(m_port), kBase});
    QCOMPARE(result.exitCode, 0);
    QStringList seen;
    // Each output line of the walk is reduced to "OID = TYPE" and collected in order, so the
    // comparison below checks both the set of objects and the order they are walked in.
    for (const QString& line : result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Stops on the tool's end-of-view line instead of treating it as an object.
        if (line.contains(QStringLiteral("No more variables left")))
            continue;
        // OID and type of every object the walk met; the tools print an empty string without its type.
        const QString object = line.section(QLatin1Char(':'), 0, 0).remove(QLatin1Char('.') + kBase);
        // An empty string prints as ".x = \"\"" with no colon, so the whole line survives
        // section(); chopped(2) drops the two quotes and "STRING" is added, giving ".x = STRING"
        // like any other string.
        seen << (object.endsWith(QStringLiteral(" = \"\"")) ? object.chopped(2) + QStringLiteral("STRING") : object);
    }
    // A walk meets every leaf; of the tables only the trap destination whose number ends the OID
    // before the table (".1.2.6.0" makes destination 6) shows, and no routing or station cell.
    const QStringList expected = {
        ".1.1.1.0 = IpAddress", ".1.1.2.0 = IpAddress", ".1.1.3.0 = IpAddress", ".1.1.4.0 = INTEGER",
        ".1.1.5.0 = INTEGER", ".1.1.6.0 = STRING", ".1.1.7.0 = INTEGER", ".1.2.1.1.0 = INTEGER",
        ".1.2.2.0 = STRING", ".1.2.3.0 = INTEGER", ".1.2.4.0 = INTEGER", ".1.2.5.0 = INTEGER",
        ".1.2.6.0 = INTEGER", ".1.3.1.1.6.0 = STRING", ".1.3.1.2.1.0 = STRING", ".1.3.1.2.2.0 = STRING",
        ".1.3.1.3.0 = INTEGER", ".1.3.1.4.0 = INTEGER", ".1.3.2.0 = INTEGER", ".1.3.3.0 = INTEGER",
        ".1.4.1.0 = INTEGER", ".1.4.2.0 = STRING", ".1.4.3.0 = STRING", ".1.4.4.0 = STRING",
        ".1.4.5.0 = STRING", ".1.4.6.0 = INTEGER", ".1.4.8.0 = INTEGER", ".1.4.99.0 = INTEGER",
        ".2.1.0 = INTEGER", ".2.2.0 = INTEGER", ".2.3.0 = INTEGER", ".2.4.0 = INTEGER",
        ".2.5.0 = INTEGER", ".2.6.0 = INTEGER", ".2.7.0 = STRING", ".2.8.0 = INTEGER",
        ".3.1.0 = STRING"};
    // QCOMPARE on the lists fails on any extra, missing or reordered object.
    QCOMPARE(seen, expected);
    QVERIFY(result.out.contains(QLatin1Char('.') + kBase + QStringLiteral(".1.3.1.2.2.0 = STRING: \"time|sid|online\"")));
    // Station address 7, which init() stored before this test.
    QVERIFY(result.out.contains(QLatin1Char('.') + kBase + QStringLiteral(".1.1.5.0 = INTEGER: 7")));
}

void TestStaticMibWire::readOnlyObjectsRefuseSets_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("parameter trap source") << ".1.3.1.2.1.0";
    QTest::newRow("station trap source") << ".1.3.1.2.2.0";
    QTest::newRow("stations online") << ".3.1.0";
    QTest::newRow("station configuration cell") << ".3.2.1.7.0";
}

void TestStaticMibWire::readOnlyObjectsRefuseSets()
{
    QFETCH(QString, suffix);
    // Each row sends a string; the refusal has to be notWritable, not a type error.
    QVERIFY(set(suffix, QStringLiteral("s"), QStringLiteral("x")).contains(QStringLiteral("notWritable")));
}

void TestStaticMibWire::tableCellsAnswerTheirCommands()
{
    QCOMPARE(get(QStringLiteral(".1.3.1.1.10.0")), QStringLiteral("STRING: \"0.0.0.0\""));
    QVERIFY(get(QStringLiteral(".1.3.1.1.11.0")).contains(QStringLiteral("No Such Instance")));
    QCOMPARE(get(QStringLiteral(".1.2.1.2.1.3.1.200.0")), QStringLiteral("INTEGER: 5"));
    // 256 is refused as wrongType while 255 is accepted below, so 255 is the highest value this
    // routing cell takes.
    QVERIFY(set(QStringLiteral(".1.2.1.2.1.3.1.200.0"), QStringLiteral("i"), QStringLiteral("256"))
                .contains(QStringLiteral("wrongType")));
    QCOMPARE(set(QStringLiteral(".1.2.1.2.1.3.1.200.0"), QStringLiteral("i"), QStringLiteral("255")), QString());
    // Station 7 of the model exists and its configuration text begins "0x5/0x1/"; station 8 below
    // does not exist and answers resourceUnavailable.
    QVERIFY(get(QStringLiteral(".3.2.1.7.0")).startsWith(QStringLiteral("STRING: \"0x5/0x1/")));
    QVERIFY(get(QStringLiteral(".3.2.1.8.0")).contains(QStringLiteral("resourceUnavailable")));
}

void TestStaticMibWire::trapDestinationReachesTheNextTrap()
{
    TrapReceiver receiver(m_tools);
    QVERIFY(receiver.start());
    // Traps go to the receiver's port from now on; the receiver itself is destroyed at the end of
    // this test.
    m_agent->setTrapPort(receiver.port());
    // Baseline, since earlier tests may already have called the updater.
    const int calls = m_updater.calls.loadAcquire();

    QCOMPARE(set(QStringLiteral(".1.3.1.1.5.0"), QStringLiteral("s"), QStringLiteral("127.0.0.1")), QString());
    QCOMPARE(memorySetting(QStringLiteral("configuration/control-management"), QStringLiteral("trap-address-5")),
             QStringLiteral("127.0.0.1"));
    // The updater is called before the set returns, so `calls` is exact here; `applied` rises
    // later in the agent's thread and is waited for.
    QCOMPARE(m_updater.calls.loadAcquire(), calls + 1);
    QTRY_COMPARE(m_updater.applied.loadAcquire(), calls + 1);
    QCOMPARE(get(QStringLiteral(".1.3.1.1.5.0")), QStringLiteral("STRING: \"127.0.0.1\""));

    // The trap reaches the receiver only if destination 5 was handed to the agent.
    m_agent->notify(SnmpOid::fromString(STATION_TRAP_OID),
                    {SnmpVarBind(SnmpOid::fromString(STATION_TRAP_OID), SnmpValue::octetString("1|7|1"))});
    QVERIFY(receiver.waitFor(QLatin1Char('.') + STATION_TRAP_OID, 10000));

    // An empty text is refused and changes nothing.
    QVERIFY(set(QStringLiteral(".1.3.1.1.5.0"), QStringLiteral("s"), QString()).contains(QStringLiteral("badValue")));
    // Still one call: a refused set never reaches the updater.
    QCOMPARE(m_updater.calls.loadAcquire(), calls + 1);
    QVERIFY(m_log->records().contains(QStringLiteral("TrapIpAddressProcessor::set|Input data is empty.")));
    QCOMPARE(set(QStringLiteral(".1.3.1.1.5.0"), QStringLiteral("s"), QStringLiteral("0.0.0.0")), QString());
    QTRY_COMPARE(m_updater.applied.loadAcquire(), calls + 2);
}

void TestStaticMibWire::clearPacketQueue()
{
    // Counts clear commands sent to NP address 0, which the test treats as all stations.
    auto clears = [this] {
        int count = 0;
        for (int i = 0; i < m_transport->count(); ++i) {
            if (m_transport->controlAt(i).command == NpCommandClear && m_transport->packetAt(i).destinationNetworkAddress() == 0)
                ++count;
        }
        return count;
    };
    const int before = clears();
    // 0 is refused; 5 is accepted but still clears every station.
    QVERIFY(set(QStringLiteral(".2.1.0"), QStringLiteral("i"), QStringLiteral("0")).contains(QStringLiteral("badValue")));
    QCOMPARE(set(QStringLiteral(".2.1.0"), QStringLiteral("i"), QStringLiteral("5")), QString());
    // The queues of every station go, not only those of station 5.
    QTRY_COMPARE(clears(), before + 1);
    // The object reads 0 again after the clear.
    QCOMPARE(get(QStringLiteral(".2.1.0")), QStringLiteral("INTEGER: 0"));
}

void TestStaticMibWire::taskStateFollowsABlockingCommand()
{
    // Idle: no current command and no progress.
    QCOMPARE(get(QStringLiteral(".2.3.0")), QStringLiteral("INTEGER: 0"));
    QCOMPARE(get(QStringLiteral(".2.4.0")), QStringLiteral("INTEGER: 0"));
    // Starts the task processor, which never finishes on its own, so the current command (.2.3.0)
    // reads 23 and the progress (.2.4.0) reads 40.
    QCOMPARE(set(QStringLiteral(".1.2.4.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
    QCOMPARE(get(QStringLiteral(".2.3.0")), QStringLiteral("INTEGER: 23"));
    QCOMPARE(get(QStringLiteral(".2.4.0")), QStringLiteral("INTEGER: 40"));
    QCOMPARE(get(QStringLiteral(".2.6.0")), QStringLiteral("INTEGER: 1"));
    // A second blocking command is busy.
    QVERIFY(set(QStringLiteral(".1.2.3.0"), QStringLiteral("i"), QStringLiteral("1")).contains(QStringLiteral("noAccess")));

    // Two commands queued behind the running one; .2.7.0 shows the queue as "type/value" pairs
    // joined by ";", here "23/5;24/1".
    ProcessorManager::instance()->deferredSet(UPDATE_NETWORK_CONFIG_COMMAND, 5);
    ProcessorManager::instance()->deferredSet(ROUTING_COMMAND, 1);
    QCOMPARE(get(QStringLiteral(".2.7.0")), QStringLiteral("STRING: \"23/5;24/1\""));
    // Any string clears the queue; an empty queue then prints as "\"\"" with no type.
    QCOMPARE(set(QStringLiteral(".2.7.0"), QStringLiteral("s"), QStringLiteral("any")), QString());
    QCOMPARE(get(QStringLiteral(".2.7.0")), QStringLiteral("\"\""));

    // Only 1 stops: 0 is refused and the task's stop count stays 0.
    QVERIFY(set(QStringLiteral(".2.5.0"), QStringLiteral("i"), QStringLiteral("0")).contains(QStringLiteral("badValue")));
    QCOMPARE(m_task->stops.loadAcquire(), 0);
    QCOMPARE(set(QStringLiteral(".2.5.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
    // stop() ran before the set returned; the command leaves the Blocker later, so the state is
    // waited for.
    QCOMPARE(m_task->stops.loadAcquire(), 1);
    QTRY_COMPARE(get(QStringLiteral(".2.3.0")), QStringLiteral("INTEGER: 0"));
    // The result of the cancelled task.
    QCOMPARE(get(QStringLiteral(".2.6.0")), QStringLiteral("INTEGER: 3"));
    QCOMPARE(get(QStringLiteral(".2.4.0")), QStringLiteral("INTEGER: 0"));
    // With nothing running a stop answers 0.
    QCOMPARE(set(QStringLiteral(".2.5.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
}

void TestStaticMibWire::blockedStopWaitsForTheRunningCommand()
{
    const int stops = m_stops.count.loadAcquire();
    // The task runs again, so the blocked stop has to wait behind it.
    QCOMPARE(set(QStringLiteral(".1.2.4.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
    ProcessorManager::instance()->deferredSet(BLOCKED_STOP_COMMAND, QVariant());
    // A queued command with an empty value prints as "57/".
    QCOMPARE(get(QStringLiteral(".2.7.0")), QStringLiteral("STRING: \"57/\""));
    // No stop yet: the queued command does not run while the task holds the Blocker.
    QCOMPARE(m_stops.count.loadAcquire(), stops);
    QCOMPARE(set(QStringLiteral(".2.5.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
    // Stopping the task frees the Blocker; the queued command then runs and its stop notification
    // raises the count by one.
    QTRY_COMPARE(m_stops.count.loadAcquire(), stops + 1);
    // Command 57 ran and freed the Blocker with its own result.
    QTRY_COMPARE(get(QStringLiteral(".2.3.0")), QStringLiteral("INTEGER: 0"));
    // 0, not the 3 of a cancelled task: the last command to finish was command 57.
    QCOMPARE(get(QStringLiteral(".2.6.0")), QStringLiteral("INTEGER: 0"));
    QCOMPARE(get(QStringLiteral(".2.7.0")), QStringLiteral("\"\""));
}

void TestStaticMibWire::stationBitmapAndConfiguration()
{
    using np::network::TarvexNpBlock;
    // A non-ASCII name checks that the configuration text goes out as UTF-8, compared byte for
    // byte in hex below.
    const QString name = QStringLiteral("Станция «Север»");
    const QSharedPointer<np::network::TarvexNpDevice> first = addStation(1);
    const QSharedPointer<np::network::TarvexNpDevice> last = addStation(254);
    const QSharedPointer<np::network::TarvexNpDevice> offline = addStation(3);
    // Station 255 is added and put online but never shows in the bitmap, which covers addresses 1
    // to 254 only.
    const QSharedPointer<np::network::TarvexNpDevice> broadcast = addStation(255);
    auto addBlock = [](const QSharedPointer<np::network::TarvexNpDevice>& station, int id, int version,
                       const QString& blockName) {
        np::network::TarvexNpIdentifier identifier;
        identifier.id = id;
        identifier.version = version;
        identifier.name = blockName;
        // Each block gets the given id, version and name; the empty braces are passed on as they
        // stand.
        return np::network::NpDeviceWiring::addBlock(station.data(), identifier, {});
    };
    const QSharedPointer<TarvexNpBlock> named = addBlock(first, 11, 1, name);
    named->setOnline(true);
    const QSharedPointer<TarvexNpBlock> faulty = addBlock(first, 0x21, 2, QStringLiteral("Плата"));
    // Raising the fault on this block makes its status "fault" in the configuration text.
    faulty->onParameterStateChanged(qel_core::network::AvaryChangedReason, true);
    addBlock(last, 11, 3, QStringLiteral("Юг"));
    // Station 3 stays offline, so its bitmap character is '0'.
    for (const auto& station : {first, last, broadcast})
        station->setOnline(true);

    // One character per address, character i for address i+1: 254 characters, '1' only at address
    // 1 (first) and address 254 (last).
    const QString bitmap = QLatin1Char('1') + QString(252, QLatin1Char('0')) + QLatin1Char('1');
    QCOMPARE(get(QStringLiteral(".3.1.0")), QStringLiteral("STRING: \"%1\"").arg(bitmap));
    // Blocks are listed as "id/version/online state/status" in hex with a trailing comma each, so
    // id 11 prints "0xb" and version 1 prints "0x1"; the name text follows the last comma.
    QCOMPARE(get(QStringLiteral(".3.2.1.1.0"), {QStringLiteral("-Ox")}),
             QStringLiteral("Hex-STRING: ") + hex(QStringLiteral("0xb/0x1/online/ok,0x21/0x2/offline/fault,") + name));
    // A station without modules has no configuration text.
    QVERIFY(get(QStringLiteral(".3.2.1.3.0")).contains(QStringLiteral("resourceUnavailable")));
    // With "rebuild" set on the station every block's status reads "rebuild", whether it was ok or
    // faulty.
    first->setProperty("rebuild", true);
    QCOMPARE(get(QStringLiteral(".3.2.1.1.0"), {QStringLiteral("-Ox")}),
             QStringLiteral("Hex-STRING: ") + hex(QStringLiteral("0xb/0x1/online/rebuild,0x21/0x2/offline/rebuild,") + name));

    // All four stations are removed, so later tests see only the model's own devices.
    for (const auto& station : {first, last, offline, broadcast})
        m_model->network->deleteDevice(station->id());
}

void TestStaticMibWire::stopNeedsTheLatestCode()
{
    const int stops = m_stops.count.loadAcquire();
    // Each read gives a new code from 1 to 1000; only the most recent one stops.
    const int first = get(QStringLiteral(".1.4.6.0")).remove(QStringLiteral("INTEGER: ")).toInt();
    const int second = get(QStringLiteral(".1.4.6.0")).remove(QStringLiteral("INTEGER: ")).toInt();
    QVERIFY(first >= 1 && first <= 1000);
    QVERIFY(second >= 1 && second <= 1000);
    // The first code is checked only when the two reads differ, since an equal code would be
    // accepted.
    if (first != second)
        QVERIFY(set(QStringLiteral(".1.4.6.0"), QStringLiteral("i"), QString::number(first)).contains(QStringLiteral("badValue")));
    // second % 1000 + 1 is always in 1..1000 and never equals second: 1000 gives 1, 57 gives 58.
    QVERIFY(set(QStringLiteral(".1.4.6.0"), QStringLiteral("i"), QString::number(second % 1000 + 1))
                .contains(QStringLiteral("badValue")));
    // Refused codes send no stop notification.
    QCOMPARE(m_stops.count.loadAcquire(), stops);
    QCOMPARE(set(QStringLiteral(".1.4.6.0"), QStringLiteral("i"), QString::number(second)), QString());
    QCOMPARE(m_stops.count.loadAcquire(), stops + 1);
}

void TestStaticMibWire::newPortIsStoredAndStops()
{
    const QString branch = QStringLiteral("configuration/device-configuration");
    const int stops = m_stops.count.loadAcquire();
    QCOMPARE(get(QStringLiteral(".1.1.4.0")), QStringLiteral("INTEGER: 161"));
    // Setting the current port is refused and stops nothing.
    QVERIFY(set(QStringLiteral(".1.1.4.0"), QStringLiteral("i"), QStringLiteral("161")).contains(QStringLiteral("badValue")));
    QCOMPARE(m_stops.count.loadAcquire(), stops);
    // A new port is stored and one stop notification follows.
    QCOMPARE(set(QStringLiteral(".1.1.4.0"), QStringLiteral("i"), QStringLiteral("1161")), QString());
    QCOMPARE(memorySetting(branch, QStringLiteral("port")), QStringLiteral("1161"));
    QCOMPARE(m_stops.count.loadAcquire(), stops + 1);
    QCOMPARE(get(QStringLiteral(".1.1.4.0")), QStringLiteral("INTEGER: 1161"));
    // The low 16 bits are stored.
    QCOMPARE(set(QStringLiteral(".1.1.4.0"), QStringLiteral("i"), QString::number(65536 + 161)), QString());
    QCOMPARE(memorySetting(branch, QStringLiteral("port")), QStringLiteral("161"));
    QCOMPARE(m_stops.count.loadAcquire(), stops + 2);
}

void TestStaticMibWire::agentSettings_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("key");
    // What a get answers and the file holds afterwards; empty: as before the set.
    QTest::addColumn<QString>("held");

    const QString control = QStringLiteral("configuration/control-management");
    const QString network = QStringLiteral("configuration/network-configuration");
    const QString state = QStringLiteral("device-state");
    // Row names begin with numbers used as they stand. Rows run in order and leave their value
    // behind: .1.3.2.0 clamps to 30..14400 with 0 kept as off, .1.3.3.0 clamps to 4..60, .2.2.0
    // refuses values outside 1..60, .1.2.6.0 stores 1 for a positive value and 0 otherwise, and
    // .1.1.5.0 refuses 0 and 255.
    QTest::newRow("18 below 30") << ".1.3.2.0" << "10" << true << control << "network-updating-period" << "30";
    QTest::newRow("18 above 14400") << ".1.3.2.0" << "20000" << true << control << "network-updating-period" << "14400";
    QTest::newRow("18 in range") << ".1.3.2.0" << "45" << true << control << "network-updating-period" << "45";
    QTest::newRow("18 off") << ".1.3.2.0" << "0" << true << control << "network-updating-period" << "0";
    QTest::newRow("19 below 4") << ".1.3.3.0" << "2" << true << control << "parameters-updating-period" << "4";
    QTest::newRow("19 above 60") << ".1.3.3.0" << "100" << true << control << "parameters-updating-period" << "60";
    QTest::newRow("28 in range") << ".2.2.0" << "10" << true << state << "responce-timeout" << "10";
    QTest::newRow("28 above 60") << ".2.2.0" << "61" << false << state << "responce-timeout" << "";
    QTest::newRow("28 zero") << ".2.2.0" << "0" << false << state << "responce-timeout" << "";
    QTest::newRow("28 lowest") << ".2.2.0" << "1" << true << state << "responce-timeout" << "1";
    QTest::newRow("54 off") << ".1.2.6.0" << "0" << true << network << "update-network-on-startup" << "0";
    QTest::newRow("54 positive") << ".1.2.6.0" << "5" << true << network << "update-network-on-startup" << "1";
    QTest::newRow("54 negative") << ".1.2.6.0" << "-3" << true << network << "update-network-on-startup" << "0";
    QTest::newRow("5 zero") << ".1.1.5.0" << "0" << false << "configuration/device-configuration" << "np-address" << "";
    QTest::newRow("5 broadcast") << ".1.1.5.0" << "255" << false << "configuration/device-configuration" << "np-address"
                                 << "";
}

void TestStaticMibWire::agentSettings()
{
    QFETCH(QString, suffix);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QFETCH(QString, branch);
    QFETCH(QString, key);
    QFETCH(QString, held);
    // Read and stored values from before the set, used when a refused row leaves `held` empty.
    const QString readBefore = get(suffix);
    const QString storedBefore = memorySetting(branch, key);
    // Map save and rebuild counters, which none of these settings may change.
    const int saves = m_mapManager->manager->saves.loadAcquire();
    const int rebuilds = m_mapManager->manager->rebuilds.loadAcquire();

    const QString answer = set(suffix, QStringLiteral("i"), value);
    if (accepted)
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.contains(QStringLiteral("badValue")), qPrintable(answer));
    // A clamped value is both answered and stored clamped: setting 10 on .1.3.2.0 makes both the
    // get and the file read 30.
    QCOMPARE(get(suffix), held.isEmpty() ? readBefore : QStringLiteral("INTEGER: ") + held);
    QCOMPARE(memorySetting(branch, key), held.isEmpty() ? storedBefore : held);
    // The model holds what the get answered.
    np::network::NpManager& manager = npManager();
    if (suffix == QLatin1String(".1.3.2.0"))
        QCOMPARE(QString::number(manager.reconfigurePeriod()), held);
    if (suffix == QLatin1String(".1.3.3.0"))
        QCOMPARE(QString::number(manager.updatePeriod()), held);
    // On an accepted timeout the manager and every station take the new value; a refused timeout
    // is not checked here since `held` is empty.
    if (suffix == QLatin1String(".2.2.0") && accepted) {
        QCOMPARE(QString::number(manager.timeout()), held);
        for (const auto& station : m_model->network->devices())
            QCOMPARE(QString::number(station->timeout()), held);
    }
    // Neither the map nor the network is touched.
    QCOMPARE(m_mapManager->manager->saves.loadAcquire(), saves);
    QCOMPARE(m_mapManager->manager->rebuilds.loadAcquire(), rebuilds);
}

void TestStaticMibWire::periodsChangeInTheModelThread()
{
    np::network::NpManager& manager = npManager();
    QList<QThread*> threads;
    // With a direct connection the lambda runs in the thread that emits the timer signal, so the
    // list records where the timers were changed.
    auto record = [&threads] { threads << QThread::currentThread(); };
    const QList<QMetaObject::Connection> connections = {
        connect(&manager, &qel_core::network::AManager::startUpdateTimer, this, record, Qt::DirectConnection),
        connect(&manager, &qel_core::network::AManager::stopUpdateTimer, this, record, Qt::DirectConnection),
        connect(&manager, &qel_core::network::AManager::startReconfigureTimer, this, record, Qt::DirectConnection),
        connect(&manager, &qel_core::network::AManager::stopReconfigureTimer, this, record, Qt::DirectConnection)};
    QCOMPARE(set(QStringLiteral(".1.3.3.0"), QStringLiteral("i"), QStringLiteral("10")), QString());
    QCOMPARE(set(QStringLiteral(".1.3.2.0"), QStringLiteral("i"), QStringLiteral("40")), QString());
    // Polling off: the control stops and the stored period stays for the next start.
    QCOMPARE(set(QStringLiteral(".1.3.3.0"), QStringLiteral("i"), QStringLiteral("0")), QString());
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
    // At least one timer signal fired, and all of them in this thread, which stands for the
    // model's thread.
    QVERIFY(!threads.isEmpty());
    for (QThread* thread : qAsConst(threads))
        QCOMPARE(thread, QThread::currentThread());
    // Network control is off after the 0, and .1.3.3.0 then reads 0 while the file still holds 10.
    QVERIFY(!manager.networkControl());
    QCOMPARE(get(QStringLiteral(".1.3.3.0")), QStringLiteral("INTEGER: 0"));
    QCOMPARE(memorySetting(QStringLiteral("configuration/control-management"),
                           QStringLiteral("parameters-updating-period")),
             QStringLiteral("10"));
}

void TestStaticMibWire::connectedAddressMovesTheManager()
{
    const QString branch = QStringLiteral("configuration/device-configuration");
    // init() stored 7, and the processor logs the address it reads.
    QCOMPARE(get(QStringLiteral(".1.1.5.0")), QStringLiteral("INTEGER: 7"));
    QVERIFY(m_log->records().contains(QStringLiteral("ConnectionNPAddressProcessor::get|Reading device address. Current address=7")));
    // The current address changes nothing.
    QCOMPARE(set(QStringLiteral(".1.1.5.0"), QStringLiteral("i"), QStringLiteral("7")), QString());
    // Only the model's two devices: setting the current address creates nothing.
    QCOMPARE(m_model->network->devices().size(), 2);

    // An address no station has makes a station in the model's thread and moves the connection.
    QCOMPARE(set(QStringLiteral(".1.1.5.0"), QStringLiteral("i"), QStringLiteral("12")), QString());
    const QSharedPointer<np::network::TarvexNpDevice> created = m_model->network->deviceByAddress(12);
    QVERIFY(created);
    // The new station is named by the processor ("Station: 12"), not by addStation(), and lives in
    // this thread.
    QCOMPARE(created->name(), QStringLiteral("Station: 12"));
    QCOMPARE(created->thread(), QThread::currentThread());
    QCOMPARE(memorySetting(branch, QStringLiteral("np-address")), QStringLiteral("12"));
    // The manager now sends with source address 12.
    QCOMPARE(npManager().getSourceNetworkAddress(nullptr), quint8(12));
    QCOMPARE(get(QStringLiteral(".1.1.5.0")), QStringLiteral("INTEGER: 12"));

    // Back to the station that exists.
    QCOMPARE(set(QStringLiteral(".1.1.5.0"), QStringLiteral("i"), QStringLiteral("7")), QString());
    QCOMPARE(npManager().getSourceNetworkAddress(nullptr), quint8(7));
    QCOMPARE(memorySetting(branch, QStringLiteral("np-address")), QStringLiteral("7"));
    // Three devices: the station for 12 stays in the model after the manager moves back to 7, so
    // the test deletes it itself.
    QCOMPARE(m_model->network->devices().size(), 3);
    m_model->network->deleteDevice(created->id());
}

void TestStaticMibWire::segmentRemovesStationsAndRebuilds()
{
    const QString branch = QStringLiteral("configuration/network-configuration");
    FakeMapManager* mapManager = m_mapManager->manager;
    // Only the network holds the station outside the segment.
    const QSharedPointer<QAtomicPointer<QThread>> destroyedIn = QSharedPointer<QAtomicPointer<QThread>>::create();
    QPointer<QObject> watch;
    QMetaObject::Connection destroyed;
    {
        const QSharedPointer<np::network::TarvexNpDevice> outside = addStation(12);
        watch = outside.data();
        // Direct, so the thread recorded is the one in which the station is actually destroyed.
        destroyed = connect(outside.data(), &QObject::destroyed, this,
                            [destroyedIn] { destroyedIn->storeRelease(QThread::currentThread()); },
                            Qt::DirectConnection);
    }
    const int saves = mapManager->saves.loadAcquire();
    const int rebuilds = mapManager->rebuilds.loadAcquire();

    QCOMPARE(set(QStringLiteral(".1.2.2.0"), QStringLiteral("s"), QStringLiteral("7,9,3")), QString());
    // The list is stored as written and the model keeps its order; station 12, outside the
    // segment, is removed.
    QCOMPARE(memorySetting(branch, QStringLiteral("network-segment")), QStringLiteral("7,9,3"));
    QCOMPARE(m_model->network->segment(), QList<quint8>({7, 9, 3}));
    QVERIFY(!m_model->network->deviceByAddress(12));
    QCOMPARE(m_model->network->devices().size(), 2);
    // One map save, done in the map manager's thread before the set returns; the rebuild comes
    // later and is waited for.
    QCOMPARE(mapManager->saves.loadAcquire(), saves + 1);
    QCOMPARE(mapManager->saveThread.loadAcquire(), m_mapManager->thread());
    QTRY_COMPARE(mapManager->rebuilds.loadAcquire(), rebuilds + 1);
    // Address n sets character n-1: 3, 7 and 9 set characters 2, 6 and 8.
    QString bitmap(254, QLatin1Char('0'));
    bitmap[2] = bitmap[6] = bitmap[8] = QLatin1Char('1');
    // Read back, the segment is a bitmap even though it was written as a list.
    QCOMPARE(get(QStringLiteral(".1.2.2.0")), QStringLiteral("STRING: \"%1\"").arg(bitmap));
    // The station went in the model's thread.
    QTRY_VERIFY(!watch);
    disconnect(destroyed);
    QCOMPARE(destroyedIn->loadAcquire(), QThread::currentThread());

    // The list ends at the first number out of range; a bitmap is kept as it is.
    QCOMPARE(set(QStringLiteral(".1.2.2.0"), QStringLiteral("s"), QStringLiteral("9,7,300,3")), QString());
    // 300 is out of range, so "9,7,300,3" keeps only "9,7".
    QCOMPARE(memorySetting(branch, QStringLiteral("network-segment")), QStringLiteral("9,7"));
    QCOMPARE(m_model->network->segment(), QList<quint8>({9, 7}));
    // A bitmap is stored unchanged, but the model's segment is built in ascending order: 3, 7, 9.
    QCOMPARE(set(QStringLiteral(".1.2.2.0"), QStringLiteral("s"), bitmap), QString());
    QCOMPARE(memorySetting(branch, QStringLiteral("network-segment")), bitmap);
    QCOMPARE(m_model->network->segment(), QList<quint8>({3, 7, 9}));

    const struct
    {
        const char* text;
        const char* log;
    } refused[] = {{"7,x,9", "Can not validate station ids. data=7,x,9"},
                   {"0", "Can not extract station ids. data="},
                   {"", "Can not validate station ids. data="}};
    // Each refused text is badValue, logs its own reason and leaves the stored bitmap as it was.
    for (const auto& r : refused) {
        m_log->clear();
        QVERIFY(set(QStringLiteral(".1.2.2.0"), QStringLiteral("s"), QString::fromLatin1(r.text))
                    .contains(QStringLiteral("badValue")));
        QVERIFY(m_log->records().contains(QStringLiteral("NetworkSegmentProcessor::set|") + QString::fromLatin1(r.log)));
        QCOMPARE(memorySetting(branch, QStringLiteral("network-segment")), bitmap);
    }
    // Three saves, one per accepted segment; refused texts save nothing.
    QCOMPARE(mapManager->saves.loadAcquire(), saves + 3);
}

void TestStaticMibWire::ntpServers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("names and addresses") << "pool.ntp.org 10.0.0.1,time-b.example.com" << true;
    QTest::newRow("newline") << "pool.ntp.org\nreboot" << false;
    QTest::newRow("semicolon") << "pool.ntp.org;reboot" << false;
    QTest::newRow("command substitution") << "$(reboot)" << false;
    QTest::newRow("option") << "-d" << false;
    QTest::newRow("address out of range") << "10.0.0.256" << false;
    QTest::newRow("one name") << "ntp1" << true;
    QTest::newRow("empty clears") << "" << true;
}

void TestStaticMibWire::ntpServers()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // The servers live in a file in the memory folder, not in the settings file.
    const QString file = m_board.memoryFile(QStringLiteral("ntp_ips"));
    const QByteArray before = readAll(file);
    const QString answer = set(QStringLiteral(".1.4.3.0"), QStringLiteral("s"), text);
    if (!accepted) {
        QVERIFY2(answer.contains(QStringLiteral("badValue")), qPrintable(answer));
        // A refused text leaves the file byte for byte as it was, including a file that does not
        // exist.
        QCOMPARE(readAll(file), before);
        return;
    }
    QCOMPARE(answer, QString());
    // The accepted text is written with one newline after it; an empty text leaves just "\n".
    QCOMPARE(readAll(file), text.toUtf8() + '\n');
    // The tools print an empty string without its type.
    QCOMPARE(get(QStringLiteral(".1.4.3.0")),
             text.isEmpty() ? QStringLiteral("\"\"") : QStringLiteral("STRING: \"%1\"").arg(text));
}

void TestStaticMibWire::saveConfiguration()
{
    FakeMapManager* mapManager = m_mapManager->manager;
    const int saves = mapManager->saves.loadAcquire();
    // The flash copy is removed so the next steps show which save code writes it.
    QFile::remove(m_board.flashFile(MAP_FILE_NAME));
    // 0 is refused and the object always reads 0.
    QVERIFY(set(QStringLiteral(".1.1.7.0"), QStringLiteral("i"), QStringLiteral("0")).contains(QStringLiteral("badValue")));
    QCOMPARE(get(QStringLiteral(".1.1.7.0")), QStringLiteral("INTEGER: 0"));

    // 714 saves the map in the map manager's thread into the memory folder only; flash stays
    // without it.
    QCOMPARE(set(QStringLiteral(".1.1.7.0"), QStringLiteral("i"), QStringLiteral("714")), QString());
    QCOMPARE(mapManager->saves.loadAcquire(), saves + 1);
    QCOMPARE(mapManager->saveThread.loadAcquire(), m_mapManager->thread());
    QVERIFY(QFile::exists(m_board.memoryFile(MAP_FILE_NAME)));
    QVERIFY(!QFile::exists(m_board.flashFile(MAP_FILE_NAME)));

    // 713 saves again and copies the map to flash, where it matches the memory copy byte for byte.
    QCOMPARE(set(QStringLiteral(".1.1.7.0"), QStringLiteral("i"), QStringLiteral("713")), QString());
    QCOMPARE(mapManager->saves.loadAcquire(), saves + 2);
    QCOMPARE(readAll(m_board.flashFile(MAP_FILE_NAME)), readAll(m_board.memoryFile(MAP_FILE_NAME)));

    // Any other number: the configuration files to flash and the dump.
    QFile::remove(m_board.outputFile(QStringLiteral("settings_dump.tar.gz")));
    // Changing the servers and a trap destination makes the settings in memory differ from those
    // in flash, which the check below confirms before the save.
    QCOMPARE(set(QStringLiteral(".1.4.3.0"), QStringLiteral("s"), QStringLiteral("ntp.example.org")), QString());
    QCOMPARE(set(QStringLiteral(".1.3.1.1.3.0"), QStringLiteral("s"), QStringLiteral("10.3.3.3")), QString());
    QVERIFY(readAll(m_board.flashFile(QStringLiteral("settings.xml")))
            != readAll(m_board.memoryFile(QStringLiteral("settings.xml"))));
    // -5 is such another number: flash gets the settings and the server file, and the dump appears
    // in both flash and the output folder.
    QCOMPARE(set(QStringLiteral(".1.1.7.0"), QStringLiteral("i"), QStringLiteral("-5")), QString());
    QCOMPARE(readAll(m_board.flashFile(QStringLiteral("settings.xml"))),
             readAll(m_board.memoryFile(QStringLiteral("settings.xml"))));
    QCOMPARE(readAll(m_board.flashFile(QStringLiteral("ntp_ips"))), QByteArray("ntp.example.org\n"));
    QVERIFY(QFile::exists(m_board.flashFile(QStringLiteral("settings_dump.tar.gz"))));
    QVERIFY(QFile::exists(m_board.outputFile(QStringLiteral("settings_dump.tar.gz"))));
}

void TestStaticMibWire::resetToFactorySettings()
{
    FakeMapManager* mapManager = m_mapManager->manager;
    const QString device = QStringLiteral("configuration/device-configuration");
    // Non-default settings, a running blocking command and a queued command, so the reset has
    // something to undo.
    QCOMPARE(set(QStringLiteral(".1.1.4.0"), QStringLiteral("i"), QStringLiteral("1161")), QString());
    QCOMPARE(set(QStringLiteral(".1.3.1.1.2.0"), QStringLiteral("s"), QStringLiteral("10.9.9.9")), QString());
    QCOMPARE(set(QStringLiteral(".1.4.3.0"), QStringLiteral("s"), QStringLiteral("ntp.example.org")), QString());
    QCOMPARE(set(QStringLiteral(".1.2.4.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
    // A queued command that the reset must drop.
    ProcessorManager::instance()->deferredSet(ROUTING_COMMAND, 1);
    const int stops = m_stops.count.loadAcquire();
    const int taskStops = m_task->stops.loadAcquire();
    const int closes = mapManager->closes.loadAcquire();
    // Packets recorded so far, counted again below.
    const int clears = m_transport->count();

    // Reads 0 before and after; 1 starts the reset.
    QCOMPARE(get(QStringLiteral(".2.8.0")), QStringLiteral("INTEGER: 0"));
    QCOMPARE(set(QStringLiteral(".2.8.0"), QStringLiteral("i"), QStringLiteral("1")), QString());
    // One stop notification and one stop of the running task, the queue emptied, and the map
    // closed once in the map manager's thread.
    QCOMPARE(m_stops.count.loadAcquire(), stops + 1);
    QCOMPARE(m_task->stops.loadAcquire(), taskStops + 1);
    QVERIFY(ProcessorManager::instance()->deferredQueue().isEmpty());
    QCOMPARE(mapManager->closes.loadAcquire(), closes + 1);
    QCOMPARE(mapManager->closeThread.loadAcquire(), m_mapManager->thread());
    // The NP requests were dropped twice.
    QTRY_VERIFY(m_transport->count() >= clears + 2);
    // Defaults again, the port kept.
    QCOMPARE(memorySetting(device, QStringLiteral("port")), QStringLiteral("1161"));
    QCOMPARE(memorySetting(device, NP_ADDRESS_KEY), QStringLiteral("1"));
    QCOMPARE(memorySetting(QStringLiteral("configuration/control-management"), QStringLiteral("trap-address-2")),
             QStringLiteral("0.0.0.0"));
    QCOMPARE(readAll(m_board.memoryFile(QStringLiteral("ntp_ips"))), QByteArray("\n"));
    // The reset settings are written to flash as well, byte for byte equal to memory.
    QCOMPARE(readAll(m_board.flashFile(QStringLiteral("settings.xml"))),
             readAll(m_board.memoryFile(QStringLiteral("settings.xml"))));
    // The agent answers the default destination too, not only the file.
    QCOMPARE(get(QStringLiteral(".1.3.1.1.2.0")), QStringLiteral("STRING: \"0.0.0.0\""));
}

QTEST_MAIN(TestStaticMibWire)
#include "tst_staticmibwire.moc"
