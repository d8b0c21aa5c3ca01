// The agent's start-up sequence and teardown with the real settings controller on a board tree in
// a temporary folder, the real command initialisation and reconfiguration controllers and a small
// MIB builder, served over SNMP on loopback and read with net-snmp's snmpget.

#include "agent/armcommandinitializationcontroller.h"
#include "agent/armreconfigurationcontroller.h"
#include "agent/kavrixagent.h"
#include "agent/kavrixmapmanager.h"
#include "agent/shutdowncontroller.h"
#include "agent/trapnotifierlink.h"
#include "commands/commandinterface.h"
#include "commands/processormanager.h"
#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "mib/intmibentry.h"
#include "mib/mibbuilder.h"
#include "mib/mibbuilderitem.h"
#include "mib/stringmibentry.h"
#include "model/map.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/commands/generationfixture.h"
#include "tests/tools/loghold.h"
#include "tests/tools/snmptoolrunner.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <thread>

namespace {

const QString MIB_GENERATION_OID = PRODUCT_OID + QStringLiteral(".1.4.1.0");

// The trap field list of the parameter traps, read through command 61, and the MIB generation (20).
class FieldListItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry *> build() override
    {
        return {new StringMibEntry(
                    PARAMETER_TRAP_OID, QString(), PARAM_TRAP_SOURCE_1_COMMAND, SnmpMibLeaf::ReadOnly),
            new IntMibEntry(MIB_GENERATION_OID, 0, MIB_COMMAND, SnmpMibLeaf::ReadWrite)};
    }
    int type() override { return 0; }
    QString typeName() override { return QStringLiteral("field list"); }
};

class FieldListBuilder : public MibBuilder
{
protected:
    void buildOwn() override { m_items.insert(0, QSharedPointer<FieldListItem>::create()); }
};

// A board tree (flash = program folder, ftp = output and log folder, kavrixagent = memory folder)
// with the own address in the board file "ip", the settings controller on it and the agent with
// its collaborators, as main wires them.
class Board
{
public:
    explicit Board(quint16 port)
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("flash"));
        QFile ip(root.filePath(QStringLiteral("ip")));
        if (ip.open(QIODevice::WriteOnly))
            ip.write("127.0.0.1");
        ip.close();
        settings.reset(new ArmSettingsController(flash() + QStringLiteral("/settings.xml"),
            root.filePath("ftp"), flash(), root.filePath(QStringLiteral("kavrixagent")), flash()));
        settings->init();
        SettingsGlobal::instance()->setValue(
            port, QStringLiteral("port"), DEVICE_CONFIGURATION_BRANCH, settings->settingsName());
        commands.reset(new ArmCommandInitializationController(settings.data(), root.filePath(QStringLiteral("ftp"))));
        reconfiguration->setSettings(settings.data());
        agent.reset(new KavrixAgent(settings.data(), &connectionType, root.filePath(QStringLiteral("ftp")),
            flash(), root.filePath(QStringLiteral("kavrixagent"))));
        agent->setCommandInitializationController(commands.data());
        agent->setReconfigurationController(reconfiguration);
        agent->setStaticMibBuilder(&mibBuilder);
    }
    ~Board()
    {
        agent->clear();
        agent.reset();
        delete reconfiguration;
        settings->clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString flash() const { return m_dir.filePath(QStringLiteral("flash")); }
    QString memory() const { return m_dir.filePath(QStringLiteral("kavrixagent")); }

private:
    QTemporaryDir m_dir;

public:
    QScopedPointer<ArmSettingsController> settings;
    ConnectionTypeProcessor connectionType;
    QScopedPointer<ArmCommandInitializationController> commands;
    ArmReconfigurationController *reconfiguration = new ArmReconfigurationController;
    FieldListBuilder mibBuilder;
    QScopedPointer<KavrixAgent> agent;
};

SnmpToolRunner::Result fieldList(const SnmpToolRunner &tools, quint16 port)
{
    return tools.run(QStringLiteral("snmpget"),
        {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"), QStringLiteral("-On"),
            QStringLiteral("-r"), QStringLiteral("1"), QStringLiteral("127.0.0.1:%1").arg(port),
            PARAMETER_TRAP_OID});
}

// Stands in for the SNMP agent: a send takes a while.
class SlowTarget : public ITrapNotifier
{
public:
    void sendTraps(const QList<TrapNotification> &) override
    {
        entered.release();
        QThread::msleep(300);
        ++sent;
    }
    QSemaphore entered;
    QAtomicInt sent = 0;
};

} // namespace

class TestKavrixAgent : public QObject
{
    Q_OBJECT

private slots:
    void snmpPortRule_data();
    void snmpPortRule();
    void initWithoutCollaborators();
    void servesAndStops();
    void failedStartThenStartAgain();
    void clearWaitsForTheModelThread();
    void clearEndsTheModelAndForgetsTheMapStore();
    void clearEndsARunningGeneration();
    void saveToFlashSavesTheMapFirst();
    void dailyStopThroughTheChain();
    void trapLinkLetsTheTargetGo();
};

void TestKavrixAgent::snmpPortRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("port");
    QTest::newRow("positive") << "1161" << 1161;
    QTest::newRow("zero") << "0" << 161;
    QTest::newRow("negative") << "-5" << 161;
    QTest::newRow("text") << "snmp" << 161;
    QTest::newRow("low 16 bits") << "70000" << 4464;
    QTest::newRow("low 16 bits are 0") << "65536" << 161;
}

void TestKavrixAgent::snmpPortRule()
{
    QFETCH(QString, stored);
    QFETCH(int, port);
    QTemporaryDir dir;
    const QString storage = dir.filePath(QStringLiteral("settings.xml"));
    SettingsGlobal::instance()->load(storage);
    SettingsGlobal::instance()->setValue(
        stored, QStringLiteral("port"), DEVICE_CONFIGURATION_BRANCH, storage);
    QCOMPARE(int(ArmSettingsController::snmpPort(storage)), port);
    SettingsGlobal::instance()->unload(storage);
}

void TestKavrixAgent::initWithoutCollaborators()
{
    Board board(SnmpToolRunner::freeUdpPort());
    board.agent->setStaticMibBuilder(nullptr);
    QTest::ignoreMessage(QtCriticalMsg,
        "ERROR: Cannot init KAVRIX agent. There are no command init controller or "
        "static mib builder or reconfiguration controller");
    QVERIFY(!board.agent->init());
}

void TestKavrixAgent::servesAndStops()
{
    const quint16 port = SnmpToolRunner::freeUdpPort();
    Board board(port);
    QVERIFY(board.agent->init());
    QVERIFY(board.settings->mapMarkerExists());
    SnmpToolRunner tools;
    const SnmpToolRunner::Result answer = fieldList(tools, port);
    QVERIFY2(answer.out.contains(PARAMETER_TRAP_FIELDS), qPrintable(answer.all()));

    // A stop from a request thread quits the program once the main thread gets to it.
    QSignalSpy quit(board.agent.data(), &KavrixAgent::quitAgent);
    std::thread([&] { board.agent->stop(); }).join();
    QCOMPARE(quit.size(), 0);
    QTRY_COMPARE(quit.size(), 1);

    board.agent->clear();
    QVERIFY(!fieldList(tools, port).out.contains(PARAMETER_TRAP_FIELDS));
    QVariant result;
    QCOMPARE(ProcessorManager::instance()->get(PARAM_TRAP_SOURCE_1_COMMAND, QVariant(), result),
        COMMAND_NOT_FOUND);
    // A stop while no SNMP agent runs is ignored.
    board.agent->stop();
    QCOMPARE(quit.size(), 1);
}

void TestKavrixAgent::failedStartThenStartAgain()
{
    const quint16 port = SnmpToolRunner::freeUdpPort();
    Board board(port);
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, port));
    QTest::ignoreMessage(QtCriticalMsg,
        QRegularExpression("TarvexSnmpAgent start -FAIL. General parameters: 127.0.0.1; "
            + QString::number(port) + "; 1.3.6.1.4.1.52814.8"));
    QVERIFY(!board.agent->init());
    board.agent->clear();
    holder.close();
    // The entries of the failed start belong to the agent that failed; the next start has its own.
    QVERIFY(board.agent->init());
    SnmpToolRunner tools;
    QVERIFY(fieldList(tools, port).out.contains(PARAMETER_TRAP_FIELDS));
}

void TestKavrixAgent::clearWaitsForTheModelThread()
{
    Board board(SnmpToolRunner::freeUdpPort());
    QVERIFY(board.agent->init());
    QWeakPointer<qel_core::network::Map> map = KavrixMapManager::instance()->map(KavrixMapManager::MAP_NAME);
    QVERIFY(map);
    // The model thread is busy when the clear begins.
    QMetaObject::invokeMethod(
        KavrixMapManager::instance(), [] { QThread::msleep(500); }, Qt::QueuedConnection);
    board.agent->clear();
    QVERIFY(map.isNull());
}

void TestKavrixAgent::clearEndsTheModelAndForgetsTheMapStore()
{
    Board board(SnmpToolRunner::freeUdpPort());
    QVERIFY(board.agent->init());
    QSharedPointer<np::network::NpNetwork> network = KavrixMapManager::instance()
                                                               ->map(KavrixMapManager::MAP_NAME)
                                                               ->network()
                                                               .objectCast<np::network::NpNetwork>();
    QVERIFY(network);
    QPointer<np::network::NpManager> manager = network->npManager().data();
    QVERIFY(manager);
    QList<QPointer<QObject>> devices;
    for (const QSharedPointer<np::network::TarvexNpDevice> &device : network->npDevices())
        devices.append(device.data());
    QWeakPointer<np::network::NpNetwork> weakNetwork = network;
    network.reset();

    QStringList log;
    QObject listener;
    connect(
        LogSystem::instance(), &LogSystem::acceptedMessage, &listener,
        [&log](const Message &m) { log << m.what(); }, Qt::DirectConnection);
    board.agent->clear();
    // The network, its manager (which gives its port back through the transport) and its devices
    // are gone when clear returns, before the transport is cleared.
    QVERIFY(weakNetwork.isNull());
    QVERIFY(manager.isNull());
    for (const QPointer<QObject> &device : qAsConst(devices))
        QVERIFY(device.isNull());
    // A save to flash after the clear no longer reaches the map manager that went.
    board.settings->saveMapToFlash();
    QVERIFY2(log.contains(QStringLiteral("No map store: the map in the memory folder is copied as it is.")),
        qPrintable(log.join(QLatin1Char('\n'))));
}

void TestKavrixAgent::clearEndsARunningGeneration()
{
    const quint16 port = SnmpToolRunner::freeUdpPort();
    Board board(port);
    // Every description read inflates and parses a large comment: a dictionary run takes a while.
    QVERIFY(GenerationArchive::write(board.flash(), 60, 1 << 20));
    QVERIFY(board.agent->init());
    CommandInterface *processor = board.commands->processor(MIB_COMMAND);
    QVERIFY(processor);
    struct Run
    {
        QAtomicInt result = -1;
        QAtomicInt clearReturned = 0;
        QAtomicInt endedInClear = 0;
    };
    QSharedPointer<Run> run(new Run);
    connect(
        processor, &CommandInterface::commandFinished, processor,
        [run](CommandResult result) {
            run->endedInClear = !run->clearReturned;
            run->result = result;
        },
        Qt::DirectConnection);
    // The generation waits after its second description.
    LogHold described(GenerationArchive::describedRecord(), 2);
    SnmpToolRunner tools;
    const QStringList generateDictionary {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("private"),
        QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-r"), QStringLiteral("0"),
        QStringLiteral("127.0.0.1:%1").arg(port), MIB_GENERATION_OID, QStringLiteral("i"), QStringLiteral("0")};
    std::unique_ptr<QProcess> set;
    // A rebuild of the start-up may hold the Blocker: the set is then refused as busy and made again.
    for (int attempt = 0; attempt < 100 && ProcessorManager::instance()->currentCommandType() != MIB_COMMAND; ++attempt) {
        set = tools.start(QStringLiteral("snmpset"), generateDictionary);
        QTRY_VERIFY_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType() == MIB_COMMAND
                || set->state() == QProcess::NotRunning,
            60000);
    }
    QCOMPARE(ProcessorManager::instance()->currentCommandType(), ProcessorCommand(MIB_COMMAND));
    QVERIFY(described.waitEntered());
    quint8 percent = 0;
    ProcessorManager::instance()->currentCommandProgress(percent);
    QVERIFY(percent < 100);
    // The generation goes on only once clear has asked it to stop (or, were no stop asked, once the
    // SNMP agent gave up waiting for it): it cannot end by itself first.
    QObject stopped;
    connect(
        LogSystem::instance(), &LogSystem::acceptedMessage, &stopped,
        [&described](const Message &m) {
            if (m.who() == QLatin1String("ProcessorManager::stopCurrentCommand")
                || m.who() == QLatin1String("SnmpAgent::stop"))
                described.letGo();
        },
        Qt::DirectConnection);

    board.agent->clear();
    run->clearReturned = 1;
    // The generation saw the stop and ended inside clear, before the description archive went.
    QCOMPARE(int(run->result), int(COMMAND_CANCELLED));
    QVERIFY(run->endedInClear);
    QVERIFY(SnmpToolRunner::finish(*set).finished);
}

void TestKavrixAgent::saveToFlashSavesTheMapFirst()
{
    Board board(SnmpToolRunner::freeUdpPort());
    QVERIFY(board.agent->init());
    QVERIFY(KavrixMapManager::instance()->isModified());
    QCOMPARE(ProcessorManager::instance()->set(SAVE_CONFIGURATION_COMMAND, 713), COMMAND_OK);
    QFile stored(board.flash() + QStringLiteral("/map.map"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll().contains("<network"));
    QVERIFY(!KavrixMapManager::instance()->isModified());
}

void TestKavrixAgent::dailyStopThroughTheChain()
{
    Board board(SnmpToolRunner::freeUdpPort());
    // Past the limit at the first check.
    ShutdownController shutdown(systemClock(), 50, 0);
    board.agent->setResetStartTimeObserver(&shutdown);
    QVERIFY(board.agent->init());
    QSignalSpy quit(board.agent.data(), &KavrixAgent::quitAgent);
    QVERIFY(shutdown.init());
    // The controller's deferred 57 runs the blocked stop, whose stop the command initialisation relays to the
    // agent, which quits from the main thread.
    QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty(), 20000);
    shutdown.clear();
}

void TestKavrixAgent::trapLinkLetsTheTargetGo()
{
    TrapNotifierLink link;
    SlowTarget target;
    link.setTarget(&target);
    std::thread sender([&] { link.sendTraps({}); });
    target.entered.acquire();
    link.setTarget(nullptr);
    // The send in progress has left the target before the target could be let go.
    QCOMPARE(int(target.sent), 1);
    sender.join();
    link.sendTraps({});
    QCOMPARE(int(target.sent), 1);
}

QTEST_MAIN(TestKavrixAgent)
#include "tst_kavrixagent.moc"
