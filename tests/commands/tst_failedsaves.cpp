// Every command whose set stores something in a file, when the file cannot be written: the set
// answers 2, the get still answers what the file holds, nothing in the board's folders changes and
// the log says why; once files can be written again the same set is stored. The writes fail through
// a file-size limit of 0 bytes (root passes any permission check), on the board's settings
// controller over temporary folders and the real map manager in its own thread.
#include "tests/commands/processoragent.h"
#include "tests/commands/staticprocessorset.h"
#include "tests/model/logcollector.h"
#include "tests/tools/filesizelimit.h"

#include "agent/kavrixmapmanager.h"
#include "agent/stationtrapsender1strategy.h"
#include "agent/stationtrapsender2strategy.h"
#include "agent/parametertrapsender1strategy.h"
#include "agent/parametertrapsender2strategy.h"
#include "agent/trapsenderstrategy.h"
#include "commands/clearroutingtableprocessor.h"
#include "commands/connectionnptypeprocessor.h"
#include "commands/gatewayprocessor.h"
#include "commands/ipaddressprocessor.h"
#include "commands/netmaskprocessor.h"
#include "commands/paramtrapcurrentsourceprocessor.h"
#include "commands/processormanager.h"
#include "commands/routingtableprocessor.h"
#include "commands/stationtrapcurrentsourceprocessor.h"
#include "discovery/connectiontypeprocessor.h"
#include "foundation/constants.h"
#include "foundation/settingsglobal.h"
#include "model/amanager.h"
#include "model/connection.h"
#include "model/map.h"
#include "model/npnetwork.h"

#include <QDirIterator>
#include <QtTest>

#include <future>
#include <memory>

using np::network::NpNetwork;

namespace {

// Every file below the folder with its content.
QMap<QString, QByteArray> folderContent(const QString& folder)
{
    QMap<QString, QByteArray> content;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        content.insert(file.fileName().mid(folder.size()),
                       file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return content;
}

QString bitmapOf(const QList<int>& stations)
{
    QString bitmap(254, QLatin1Char('0'));
    for (int station : stations)
        bitmap[station - 1] = QLatin1Char('1');
    return bitmap;
}

QSharedPointer<TrapSenderStrategy> trapStrategy(const QString& key, ISettings* settings,
                                                const QSharedPointer<BaseTrapSenderImplStrategy>& first,
                                                const QSharedPointer<BaseTrapSenderImplStrategy>& second)
{
    QSharedPointer<TrapSenderStrategy> strategy(new TrapSenderStrategy(key, settings));
    strategy->add(first);
    strategy->add(second);
    return strategy;
}

struct Answer
{
    CommandResult code;
    QVariant value;
    bool operator==(const Answer& other) const { return code == other.code && value == other.value; }
};

char* toString(const Answer& answer)
{
    return QTest::toString(QStringLiteral("%1 %2").arg(int(answer.code)).arg(answer.value.toString()));
}

} // namespace

class TestFailedSaves : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void failedSaveChangesNothing_data();
    void failedSaveChangesNothing();
    void connectionTypeStoredAsOneChange();
    void mapFileFailureKeepsTheAnswer_data();
    void mapFileFailureKeepsTheAnswer();

private:
    QSharedPointer<NpNetwork> network() const;
    // The name of the station connector the NP manager is attached to.
    QString managerSide() const;
    QString setting(const QString& key, const QString& branch) const;
    // Returns once every rebuild asked for so far has ended: they run in turn in the map manager's thread.
    void settleRebuilds() const;
    Answer get(ProcessorCommand command, const QVariant& request) const;
    void waitIdle();

    std::unique_ptr<ProcessorAgent> m_agent;
    std::unique_ptr<LogCollector> m_log;
    KavrixMapManager* m_mapManager = nullptr;
    ConnectionTypeProcessor m_connectionTypes;
    std::unique_ptr<StaticProcessorSet> m_static;
    std::vector<std::unique_ptr<CommandInterface>> m_processors;
};

void TestFailedSaves::initTestCase()
{
    qRegisterMetaType<QList<int>>("QList<int>");
    m_agent = std::make_unique<ProcessorAgent>();
    QVERIFY(m_agent->isValid());
    m_log = std::make_unique<LogCollector>();
    SettingsGlobal* store = SettingsGlobal::instance();
    const QString settingsName = m_agent->settings->settingsName();
    store->setValue(5, NP_ADDRESS_KEY, DEVICE_CONFIGURATION_BRANCH, settingsName);
    store->setValue(QStringLiteral("ETHERNET\\127.0.0.1"), NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH, settingsName);
    store->setValue(QStringLiteral("5,6,7"), NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH, settingsName);
    QVERIFY(store->save(settingsName));
    // The address command applies the stored mask with the new address.
    m_agent->writeMemoryFile(QStringLiteral("netmask"), "255.255.255.0");

    m_mapManager = new KavrixMapManager;
    m_mapManager->setFolder(m_agent->memory);
    m_mapManager->setSettings(m_agent->settings.get());
    m_mapManager->setConnectionTypeProcessor(&m_connectionTypes);
    m_mapManager->requestInit();
    std::future<void> initialised = std::async(std::launch::async, [this] { m_mapManager->waitInitialized(); });
    QVERIFY(initialised.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QVERIFY(network());
    QTRY_COMPARE(network()->npDevices().size(), 3);
    m_agent->settings->setMapStore(m_mapManager);
    QVERIFY(m_mapManager->saveMapToXml(0));
    QVERIFY(m_agent->settings->saveConfigurationToFlash());

    const QSharedPointer<qel_core::network::ANetwork> model = network();
    ArmSettingsController* settings = m_agent->settings.get();
    m_static = std::make_unique<StaticProcessorSet>(model, settings, nullptr, MapManagerLink(m_mapManager));
    m_processors.push_back(std::make_unique<IPAddressProcessor>(settings, m_agent->runner()));
    m_processors.push_back(std::make_unique<NetmaskProcessor>(settings, m_agent->runner()));
    m_processors.push_back(std::make_unique<GatewayProcessor>(settings, m_agent->runner()));
    m_processors.push_back(std::make_unique<ConnectionNPTypeProcessor>(model, settings, m_mapManager));
    m_processors.push_back(std::make_unique<ClearRoutingTableProcessor>(model, settings, m_mapManager));
    m_processors.push_back(std::make_unique<RoutingTableProcessor>(model, settings, m_mapManager));
    auto parameterSource = std::make_unique<ParamTrapCurrentSourceProcessor>(settings);
    parameterSource->setStrategy(
        trapStrategy(TrapSenderStrategy::PARAMETER_SOURCE_KEY, settings,
                     QSharedPointer<BaseTrapSenderImplStrategy>(new ParameterTrapSender1Strategy(nullptr)),
                     QSharedPointer<BaseTrapSenderImplStrategy>(new ParameterTrapSender2Strategy(nullptr))));
    m_processors.push_back(std::move(parameterSource));
    auto stationSource = std::make_unique<StationTrapCurrentSourceProcessor>(settings);
    stationSource->setStrategy(
        trapStrategy(TrapSenderStrategy::STATION_SOURCE_KEY, settings,
                     QSharedPointer<BaseTrapSenderImplStrategy>(new StationTrapSender1Strategy(nullptr)),
                     QSharedPointer<BaseTrapSenderImplStrategy>(new StationTrapSender2Strategy(nullptr))));
    m_processors.push_back(std::move(stationSource));
    for (const std::shared_ptr<CommandInterface>& processor : m_static->processors)
        ProcessorManager::instance()->registerProcessor(processor.get());
    for (const std::unique_ptr<CommandInterface>& processor : m_processors)
        ProcessorManager::instance()->registerProcessor(processor.get());
}

void TestFailedSaves::cleanupTestCase()
{
    waitIdle();
    m_processors.clear();
    m_static.reset();
    if (m_mapManager) {
        m_agent->settings->setMapStore(nullptr);
        QPointer<QThread> thread = m_mapManager->thread();
        m_mapManager->requestClear();
        m_mapManager->deleteLater();
        QDeadlineTimer deadline(30000);
        while (thread && !deadline.hasExpired())
            QTest::qWait(10);
    }
    m_agent.reset();
}

QSharedPointer<NpNetwork> TestFailedSaves::network() const
{
    const QSharedPointer<qel_core::network::Map> map = m_mapManager->map(QStringLiteral("map"));
    return map ? map->network().dynamicCast<NpNetwork>() : QSharedPointer<NpNetwork>();
}

QString TestFailedSaves::managerSide() const
{
    QString side;
    const QSharedPointer<NpNetwork> model = network();
    QMetaObject::invokeMethod(
        m_mapManager,
        [&side, model] {
            using qel_core::network::Connection;
            const QList<QSharedPointer<Connection>> connectors = model->manager()->connections();
            const QList<QPointer<QObject>> peers =
                connectors.isEmpty() ? QList<QPointer<QObject>>() : connectors.first()->connectedObjects();
            const Connection* peer =
                peers.isEmpty() ? nullptr : qobject_cast<const Connection*>(peers.first().data());
            side = peer ? peer->name() : QString();
        },
        Qt::BlockingQueuedConnection);
    return side;
}

void TestFailedSaves::settleRebuilds() const
{
    QMetaObject::invokeMethod(m_mapManager, [] {}, Qt::BlockingQueuedConnection);
}

QString TestFailedSaves::setting(const QString& key, const QString& branch) const
{
    return SettingsGlobal::instance()->value(key, branch, m_agent->settings->settingsName()).toString();
}

Answer TestFailedSaves::get(ProcessorCommand command, const QVariant& request) const
{
    QVariant result;
    const CommandResult code = ProcessorManager::instance()->get(command, request, result);
    return Answer{code, result};
}

void TestFailedSaves::waitIdle()
{
    QTRY_COMPARE_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType(), 0, 60000);
}

void TestFailedSaves::failedSaveChangesNothing_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("value");
    // The command and request of the get that shows the stored value.
    QTest::addColumn<int>("shownBy");
    QTest::addColumn<QVariant>("request");
    // What that get answers once the set is stored; invalid where it answers the same for every set.
    QTest::addColumn<QVariant>("stored");
    // A file, below the temporary root, removed before the set: it stays missing while nothing can be
    // written and is there once the set has been stored.
    QTest::addColumn<QString>("renewed");
    // The source of the log record that tells why.
    QTest::addColumn<QString>("who");

    const QString settingsSave = QStringLiteral("SettingsGlobal::save");
    const QString mapSave = QStringLiteral("KavrixMapManager::saveMap");
    const QString flash = QStringLiteral("/mnt/mtd1/kavrixagent/");
    const auto setting = [&settingsSave](const char* name, int command, const QVariant& value,
                                         const QVariant& stored) {
        QTest::newRow(name) << command << value << command << QVariant() << stored << QString() << settingsSave;
    };
    // The rows run in this order, each on what the rows before it stored.
    setting("19 parameters updating period", PARAMETERS_UPDATING_PERIOD_COMMAND, 10, 10);
    setting("18 network updating period", NETWORK_UPDATING_PERIOD_COMMAND, 120, uint(120));
    setting("28 response time-out", RESPONSE_TIMEOUT_COMMAND, 10, 10);
    setting("54 rebuild at start-up", UPDATE_NETWORK_ON_STARTUP_COMMAND, 0, 0);
    setting("9 trap destination 2", 9, QStringLiteral("10.1.1.9"), QStringLiteral("10.1.1.9"));
    setting("4 SNMP port", PORT_COMMAND, 1161, QVariant::fromValue(quint16(1161)));
    setting("59 parameter trap source", PARAM_TRAP_CURRENT_SOURCE_COMMAND, 2, 2);
    setting("60 station trap source", STATION_TRAP_CURRENT_SOURCE_COMMAND, 2, 2);
    setting("5 NP address", CONNECTION_NP_ADDRESS_COMMAND, 6, 6);
    QTest::newRow("50 NTP servers") << int(NTP_SERVERS_COMMAND) << QVariant(QStringLiteral("10.0.0.50"))
                                    << int(NTP_SERVERS_COMMAND) << QVariant() << QVariant(QStringLiteral("10.0.0.50"))
                                    << QString() << QStringLiteral("ArmSettingsController::writeNtpServers");
    // The board's address, mask and gateway go to the board by its programs first: a value the file
    // cannot hold is taken back there as well.
    QTest::newRow("1 IP address") << int(IP_ADDRESS_COMMAND) << QVariant(QStringLiteral("10.1.2.3"))
                                  << int(IP_ADDRESS_COMMAND) << QVariant() << QVariant(QStringLiteral("10.1.2.3"))
                                  << QString() << QStringLiteral("ArmSettingsController::writeIp");
    QTest::newRow("2 net mask") << int(NETMASK_COMMAND) << QVariant(QStringLiteral("255.255.0.0"))
                                << int(NETMASK_COMMAND) << QVariant() << QVariant(QStringLiteral("255.255.0.0"))
                                << QString() << QStringLiteral("ArmSettingsController::writeNetmask");
    QTest::newRow("3 gateway") << int(GATEWAY_COMMAND) << QVariant(QStringLiteral("10.1.0.1")) << int(GATEWAY_COMMAND)
                               << QVariant() << QVariant(QStringLiteral("10.1.0.1")) << QString()
                               << QStringLiteral("ArmSettingsController::writeGateway");
    QTest::newRow("7 = 714 map save") << int(SAVE_CONFIGURATION_COMMAND) << QVariant(714) << int(SAVE_CONFIGURATION_COMMAND)
                                      << QVariant() << QVariant() << QStringLiteral("/home/kavrixagent/map.map")
                                      << mapSave;
    QTest::newRow("7 = 713 map to flash") << int(SAVE_CONFIGURATION_COMMAND) << QVariant(713)
                                          << int(SAVE_CONFIGURATION_COMMAND) << QVariant() << QVariant()
                                          << flash + QStringLiteral("map.map") << mapSave;
    QTest::newRow("7 = 1 configuration to flash")
        << int(SAVE_CONFIGURATION_COMMAND) << QVariant(1) << int(SAVE_CONFIGURATION_COMMAND) << QVariant() << QVariant()
        << flash + QStringLiteral("ntp_ips") << QStringLiteral("ArmSettingsController::saveConfigurationToFlash");
    // The routing table shows through the get of command 26: the peer of station 6 on its first port.
    const QVariant link = QVariant::fromValue(QList<int>{6, 1});
    QTest::newRow("26 routing table entry") << int(ROUTING_TABLE_COMMAND) << QVariant::fromValue(QList<int>{6, 1, 7})
                                            << int(ROUTING_TABLE_COMMAND) << link << QVariant(7) << QString()
                                            << settingsSave;
    QTest::newRow("25 clear routing table") << int(CLEAR_ROUTING_TABLE_COMMAND) << QVariant(1) << int(ROUTING_TABLE_COMMAND)
                                            << link << QVariant() << QString() << settingsSave;
    // The connection type's get tells how the port is doing, which changes on its own: the settings
    // in memory show the stored type (checked for every row).
    QTest::newRow("6 connection type") << int(CONNECTION_NP_TYPE_COMMAND) << QVariant(QStringLiteral("COM\\B"))
                                       << int(SAVE_CONFIGURATION_COMMAND) << QVariant() << QVariant() << QString()
                                       << settingsSave;
    setting("21 network segment", NETWORK_SEGMENT_COMMAND, QStringLiteral("5,6"), bitmapOf({5, 6}));
}

void TestFailedSaves::failedSaveChangesNothing()
{
    QFETCH(int, command);
    QFETCH(QVariant, value);
    QFETCH(int, shownBy);
    QFETCH(QVariant, request);
    QFETCH(QVariant, stored);
    QFETCH(QString, renewed);
    QFETCH(QString, who);
    ProcessorManager* manager = ProcessorManager::instance();
    if (!renewed.isEmpty())
        QVERIFY(QFile::remove(m_agent->root + renewed));
    const QMap<QString, QByteArray> before = folderContent(m_agent->root);
    const Answer answerBefore = get(shownBy, request);
    QVERIFY(!(answerBefore == Answer{COMMAND_OK, stored}));
    m_log->clear();

    CommandResult refused = COMMAND_OK;
    {
        // Every file stops at its first byte, the programs the command starts included (the fake
        // board programs still record their calls).
        const FileSizeLimit full(1);
        refused = manager->set(command, value);
    }
    QCOMPARE(refused, COMMAND_ERROR);
    waitIdle();
    QCOMPARE(get(shownBy, request), answerBefore);
    QCOMPARE(folderContent(m_agent->root), before);
    // The settings in memory are what the file holds: writing them again changes no byte.
    QVERIFY(SettingsGlobal::instance()->save(m_agent->settings->settingsName()));
    QCOMPARE(folderContent(m_agent->root), before);
    const QStringList reasons = m_log->records().filter(who + QLatin1Char('|')).filter(QStringLiteral("File too large"));
    QVERIFY2(!reasons.isEmpty(), qPrintable(m_log->records().join(QLatin1Char('\n'))));

    QCOMPARE(manager->set(command, value), COMMAND_OK);
    waitIdle();
    QCOMPARE(manager->lastResult(), COMMAND_OK);
    if (stored.isValid())
        QCOMPARE(get(shownBy, request), (Answer{COMMAND_OK, stored}));
    QVERIFY(folderContent(m_agent->root) != before);
    if (!renewed.isEmpty())
        QVERIFY(QFile::exists(m_agent->root + renewed));
}

void TestFailedSaves::connectionTypeStoredAsOneChange()
{
    // Side B changes np-port and np-type and attaches the NP manager to the station's "np_b": when the
    // file can hold np-port "np_b" but not the new np-type with it, nothing of the three changes.
    ProcessorManager* manager = ProcessorManager::instance();
    settleRebuilds();
    QCOMPARE(manager->set(CONNECTION_NP_TYPE_COMMAND, QStringLiteral("COM")), COMMAND_OK);
    waitIdle();
    QCOMPARE(manager->lastResult(), COMMAND_OK);
    const QString side = managerSide();
    QVERIFY(!side.isEmpty() && side != QLatin1String("np_b"));
    SettingsGlobal* store = SettingsGlobal::instance();
    const QString settingsName = m_agent->settings->settingsName();
    store->setValue(QStringLiteral("np_b"), NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, settingsName);
    QVERIFY(store->save(settingsName));
    const qint64 sideBFits = QFileInfo(settingsName).size();
    store->setValue(QString(), NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, settingsName);
    QVERIFY(store->save(settingsName));
    const QMap<QString, QByteArray> before = folderContent(m_agent->root);
    QSignalSpy rebuilt(m_mapManager, &KavrixMapManager::reconfiguredx);

    const QString longer = QStringLiteral("IP2COM\\127.0.0.1:4001");
    CommandResult answer = COMMAND_OK;
    {
        const FileSizeLimit limit(static_cast<rlim_t>(sideBFits));
        answer = manager->set(CONNECTION_NP_TYPE_COMMAND, longer + QStringLiteral("\\B"));
    }
    QCOMPARE(answer, COMMAND_ERROR);
    waitIdle();
    QCOMPARE(setting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH), QString());
    QCOMPARE(setting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH), QStringLiteral("COM"));
    QCOMPARE(folderContent(m_agent->root), before);
    QCOMPARE(managerSide(), side);
    QCOMPARE(rebuilt.size(), 0);

    QCOMPARE(manager->set(CONNECTION_NP_TYPE_COMMAND, longer + QStringLiteral("\\B")), COMMAND_OK);
    QCOMPARE(setting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH), QStringLiteral("np_b"));
    QCOMPARE(setting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH), longer);
    waitIdle();
    QCOMPARE(manager->lastResult(), COMMAND_OK);
}

void TestFailedSaves::mapFileFailureKeepsTheAnswer_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("stored");
    QTest::newRow("26 routing table entry")
        << int(ROUTING_TABLE_COMMAND) << QVariant::fromValue(QList<int>{5, 2, 7}) << ROUTING_TABLE_KEY
        << NETWORK_CONFIGURATION_BRANCH << "5,np_b,7,;";
    QTest::newRow("25 clear routing table")
        << int(CLEAR_ROUTING_TABLE_COMMAND) << QVariant(1) << ROUTING_TABLE_KEY
        << NETWORK_CONFIGURATION_BRANCH << "";
    QTest::newRow("6 connection type") << int(CONNECTION_NP_TYPE_COMMAND) << QVariant(QStringLiteral("COM"))
                                       << NP_TYPE_KEY << DEVICE_CONFIGURATION_BRANCH << "COM";
    QTest::newRow("21 network segment") << int(NETWORK_SEGMENT_COMMAND) << QVariant(QStringLiteral("5,7"))
                                        << NETWORK_SEGMENT_KEY << NETWORK_CONFIGURATION_BRANCH << "5,7";
}

void TestFailedSaves::mapFileFailureKeepsTheAnswer()
{
    // The setting is stored and applied and the rebuild runs on it; only the map file cannot be
    // written (a folder stands in its place): the command answers by its setting, and the map
    // manager's log tells about the map.
    QFETCH(int, command);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    QFETCH(QString, branch);
    QFETCH(QString, stored);
    settleRebuilds();
    const QString mapFile = m_agent->memory + QStringLiteral("/map.map");
    QFile::remove(mapFile);
    QVERIFY(QDir().mkdir(mapFile));
    const auto unblock = qScopeGuard([mapFile] { QDir().rmdir(mapFile); });
    m_log->clear();
    QSignalSpy rebuilt(m_mapManager, &KavrixMapManager::reconfiguredx);
    ProcessorManager* manager = ProcessorManager::instance();

    QCOMPARE(manager->set(command, value), COMMAND_OK);
    waitIdle();
    QTRY_COMPARE(rebuilt.size(), 1);
    QCOMPARE(manager->lastResult(), COMMAND_OK);
    QCOMPARE(setting(key, branch), stored);
    SettingsGlobal::instance()->load(m_agent->settings->settingsName());
    QCOMPARE(setting(key, branch), stored);
    QTRY_VERIFY2(!m_log->records().filter(QStringLiteral("KavrixMapManager::saveMap|")).isEmpty(),
                 qPrintable(m_log->records().join(QLatin1Char('\n'))));

    QVERIFY(QDir().rmdir(mapFile));
    QVERIFY(m_mapManager->saveMapToXml(0));
}

QTEST_MAIN(TestFailedSaves)
#include "tst_failedsaves.moc"
