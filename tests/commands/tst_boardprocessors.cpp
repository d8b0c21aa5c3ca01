// The board shell processors (commands 1, 2, 3, 48, 51, 52) over the wire: a test agent with the
// board's settings controller on temporary folders, fake board programs behind the processors'
// runner, and net-snmp's tools as the manager.
#include "tests/commands/processoragent.h"
#include "tests/commands/taskstatus.h"
#include "tests/model/logcollector.h"
#include "tests/tools/filesizelimit.h"

#include "commands/currentdateprocessor.h"
#include "commands/executentpdateprocessor.h"
#include "commands/gatewayprocessor.h"
#include "commands/ipaddressprocessor.h"
#include "commands/iresetstarttimeobserver.h"
#include "commands/kavrixconditionprocessor.h"
#include "commands/netmaskprocessor.h"
#include "commands/processormanager.h"
#include "foundation/istopobserver.h"
#include "mib/intmibentry.h"
#include "mib/ipaddrmibentry.h"
#include "mib/stringmibentry.h"

#include <QScopeGuard>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

// OID suffixes under ProcessorAgent::oid's base, for the entries initTestCase hands to the agent:
// IP address (1), netmask (2), gateway (3), condition, NTP date and current date.
const QString kIp = QStringLiteral(".1.1.1.0");
const QString kNetmask = QStringLiteral(".1.1.2.0");
const QString kGateway = QStringLiteral(".1.1.3.0");
const QString kCondition = QStringLiteral(".1.4.2.0");
const QString kNtp = QStringLiteral(".1.4.4.0");
const QString kDate = QStringLiteral(".1.4.5.0");
// A board file that cannot be read (a folder in its place).
const QByteArray kUnreadable("<unreadable>");

// Counts notifications and remembers how many board programs had run by the first one.
class Observer : public IStopObserver, public IResetStartTimeObserver
{
public:
    // Keeps a reference to programs, so it must not outlive that FakePrograms object (here the
    // agent's).
    explicit Observer(const FakePrograms& programs) : m_programs(programs) {}
    void stop() override { seen(); }
    void resetStartTime() override { seen(); }
    QAtomicInt count;
    int callsAtFirst = -1;

private:
    // fetchAndAddOrdered returns the count before the increment, so only the first notification
    // (old value 0) stores the call count. For example, after ifconfig, route del and route add it
    // stores 3.
    void seen()
    {
        if (count.fetchAndAddOrdered(1) == 0)
            callsAtFirst = m_programs.calls().size();
    }
    const FakePrograms& m_programs;
};

// kill with signal 0 sends nothing and returns 0 only if such a process exists and may be
// signalled. A false result therefore means the text did not parse, the pid was not positive, or
// no such process was found.
bool processAlive(const QString& pidText)
{
    bool ok = false;
    // The pid > 0 test matters: kill with 0 or a negative pid addresses a process group, not a
    // single process.
    const pid_t pid = pid_t(pidText.trimmed().toInt(&ok));
    return ok && pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

// Drives the address, mask, gateway, date, condition and NTP processors, both through the
// process-wide ProcessorManager and over SNMP through the agent. Agent state is shared by every
// test, and init restores the files.
class TestBoardProcessors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ipAddressChangeRestoresRouteBeforeStop();
    void failedChangeAppliesStoredValue_data();
    void failedChangeAppliesStoredValue();
    void ipAddressWithoutNetmask();
    void storedNetmaskIsChecked_data();
    void storedNetmaskIsChecked();
    void ipAddressGet_data();
    void ipAddressGet();
    void routeFailureAfterAddressChange();
    void netmaskQueuesGateway();
    void refusedAddresses_data();
    void refusedAddresses();
    void gateway_data();
    void gateway();
    void storedGatewayIsChecked();
    void hungProgramIsKilled_data();
    void hungProgramIsKilled();
    void currentDate_data();
    void currentDate();
    void currentDateGet();
    void condition();
    void ntpScriptRunsBesideTheAgent();
    void ntpScriptFailure_data();
    void ntpScriptFailure();
    void withoutBoardSettings();

private:
    // New processors of every command, with a runner of that wait limit, registered and observed.
    void makeProcessors(int waitLimitMs = ProcessRunner::NO_TIME_OUT);
    // Goes straight to ProcessorManager, bypassing SNMP. Tests use it for null or empty values and
    // while file writes are limited.
    CommandResult set(ProcessorCommand command, const QVariant& value);

    // Built once in initTestCase and shared by all tests; it also owns the settings controller the
    // processors point to.
    std::unique_ptr<ProcessorAgent> m_agent;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<LogCollector> m_log;
    // Replaced by makeProcessors before each test; the one-second-and-a-half wait limit some tests
    // ask for lasts only until the next init.
    std::vector<std::unique_ptr<CommandInterface>> m_processors;
    TaskStatus m_currentTask{CURRENT_TASK_COMMAND};
    TaskStatus m_progress{CURRENT_TASK_PROGRESS_COMMAND};
};

void TestBoardProcessors::initTestCase()
{
    m_agent = std::make_unique<ProcessorAgent>();
    QVERIFY(m_agent->isValid());
    m_observer = std::make_unique<Observer>(m_agent->programs);
    m_log = std::make_unique<LogCollector>();
    ProcessorManager::instance()->registerProcessor(&m_currentTask);
    ProcessorManager::instance()->registerProcessor(&m_progress);
    // Each entry ties an OID to the command that answers it. The agent takes ownership of all
    // eight entries, and every one is read-write.
    const auto readWrite = SnmpMibLeaf::ReadWrite;
    QVERIFY(m_agent->start({
        new IpAddrMibEntry(ProcessorAgent::oid(kIp), QStringLiteral("0.0.0.0"), IP_ADDRESS_COMMAND, readWrite),
        new IpAddrMibEntry(ProcessorAgent::oid(kNetmask), QStringLiteral("255.255.255.0"), NETMASK_COMMAND, readWrite),
        new IpAddrMibEntry(ProcessorAgent::oid(kGateway), QStringLiteral("0.0.0.0"), GATEWAY_COMMAND, readWrite),
        new StringMibEntry(ProcessorAgent::oid(kCondition), QString(), KAVRIX_CONDITION_COMMAND, readWrite),
        new StringMibEntry(ProcessorAgent::oid(kNtp), QString(), EXECUTE_NTP_DATE_COMMAND, readWrite),
        new StringMibEntry(ProcessorAgent::oid(kDate), QString(), CURRENT_DATE_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kCurrentTask), 0, CURRENT_TASK_COMMAND, readWrite),
        new IntMibEntry(ProcessorAgent::oid(kProgress), 0, CURRENT_TASK_PROGRESS_COMMAND, readWrite),
    }));
}

// The agent stops first, so no request reaches a processor while the processors are destroyed. The
// processors go before the agent and the settings controller they point to.
void TestBoardProcessors::cleanupTestCase()
{
    m_agent->stop();
    m_processors.clear();
    m_agent.reset();
}

void TestBoardProcessors::init()
{
    makeProcessors();
    m_agent->programs.reset();
    m_agent->writeMemoryFile(QStringLiteral("ip"), "10.0.0.2");
    m_agent->writeMemoryFile(QStringLiteral("netmask"), "255.255.0.0");
    m_agent->writeMemoryFile(QStringLiteral("gateway"), "10.0.0.1");
    // Removed because currentDate and hungProgramIsKilled check whether the date command creates
    // this file.
    QFile::remove(m_agent->memoryFile(QStringLiteral("warm_start_file")));
    // The observer is reset along with the program calls, so counts and callsAtFirst cover only
    // the current test.
    m_observer->count = 0;
    m_observer->callsAtFirst = -1;
    m_log->clear();
}

// Runs after each test function, including each data row.
void TestBoardProcessors::cleanup()
{
    // Every blocking command of a test has ended, and nothing waits behind it.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType(), 0, 30000);
    // Without this, a command queued by one test (such as the gateway after a mask change) could
    // run during the next test.
    ProcessorManager::instance()->clearDeferredQueue();
}

// Only the address, date and NTP processors attach the observer. The observer's count therefore
// never includes mask, gateway or condition commands themselves.
void TestBoardProcessors::makeProcessors(int waitLimitMs)
{
    m_processors.clear();
    ArmSettingsController* settings = m_agent->settings.get();
    // One runner is copied to every processor; it runs the fake programs' folder with the given
    // wait limit.
    const ProcessRunner runner = m_agent->runner(waitLimitMs);
    auto ip = std::make_unique<IPAddressProcessor>(settings, runner);
    ip->attach(m_observer.get());
    auto date = std::make_unique<CurrentDateProcessor>(settings, runner);
    date->attach(m_observer.get());
    auto ntp = std::make_unique<ExecuteNtpDateProcessor>(settings, runner);
    ntp->attach(m_observer.get());
    m_processors.push_back(std::move(ip));
    m_processors.push_back(std::move(date));
    m_processors.push_back(std::move(ntp));
    m_processors.push_back(std::make_unique<NetmaskProcessor>(settings, runner));
    m_processors.push_back(std::make_unique<GatewayProcessor>(settings, runner));
    m_processors.push_back(std::make_unique<KavrixConditionProcessor>(runner));
    for (const std::unique_ptr<CommandInterface>& processor : m_processors)
        ProcessorManager::instance()->registerProcessor(processor.get());
}

CommandResult TestBoardProcessors::set(ProcessorCommand command, const QVariant& value)
{
    return ProcessorManager::instance()->set(command, value);
}

void TestBoardProcessors::ipAddressChangeRestoresRouteBeforeStop()
{
    const SnmpToolRunner::Result result = m_agent->set(kIp, QStringLiteral("a"), QStringLiteral("10.1.2.3"));
    QCOMPARE(result.exitCode, 0);
    const QStringList expected{
        QStringLiteral("ifconfig [eth0] [10.1.2.3] [netmask] [255.255.0.0] [up]"),
        QStringLiteral("route [del] [default]"),
        QStringLiteral("route [add] [default] [gw] [10.0.0.1] [dev] [eth0]"),
    };
    QCOMPARE(m_agent->programs.calls(), expected);
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("ip")), QByteArray("10.1.2.3"));
    // The default route is back before the agent is told to stop, and nothing waits for later.
    QCOMPARE(int(m_observer->count), 1);
    QCOMPARE(m_observer->callsAtFirst, 3);
    QVERIFY(ProcessorManager::instance()->deferredQueue().isEmpty());
    QCOMPARE(m_agent->value(kIp), QStringLiteral("10.1.2.3"));
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_OK);
}

// Each row makes a change fail, either in ifconfig or when writing the file, and expects the
// stored value to be put back on the interface.
void TestBoardProcessors::failedChangeAppliesStoredValue_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("oid");
    QTest::addColumn<QString>("value");
    // No file can be written (a full or read-only flash); otherwise every ifconfig fails.
    QTest::addColumn<bool>("full");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("stored");
    // The start of the log record that tells why.
    QTest::addColumn<QString>("reason");
    // ifconfig dropped the default route with the address or mask it changed: it is put back.
    const QStringList route{QStringLiteral("route [del] [default]"),
                            QStringLiteral("route [add] [default] [gw] [10.0.0.1] [dev] [eth0]")};
    const QStringList address{QStringLiteral("ifconfig [eth0] [10.1.2.3] [netmask] [255.255.0.0] [up]"),
                              QStringLiteral("ifconfig [eth0] [10.0.0.2] [netmask] [255.255.0.0] [up]")};
    const QStringList mask{QStringLiteral("ifconfig [eth0] [netmask] [255.255.255.0] [up]"),
                           QStringLiteral("ifconfig [eth0] [netmask] [255.255.0.0] [up]")};
    // reason is matched with filter, so it only needs to be contained in a log record.
    const QString failed = QStringLiteral("::internalSet|An error occurred when executing command: ");
    const QString unwritable = QStringLiteral("|Can not write file: ");
    // ifconfig exits with 1 on both calls, and the route is still put back: four calls in all,
    // with the address file left at 10.0.0.2.
    QTest::newRow("1 ifconfig fails")
        << int(IP_ADDRESS_COMMAND) << kIp << QStringLiteral("10.1.2.3") << false << address + route
        << QStringLiteral("ip") << QByteArray("10.0.0.2")
        << QStringLiteral("IPAddressProcessor") + failed
            + QStringLiteral("ifconfig eth0 10.1.2.3 netmask 255.255.0.0 up ; exit code: 1");
    // ifconfig succeeds, but the file cannot be stored, so the old address is applied again and
    // the route is put back. The calls match the failing-ifconfig row.
    QTest::newRow("1 file unwritable")
        << int(IP_ADDRESS_COMMAND) << kIp << QStringLiteral("10.1.2.3") << true << address + route
        << QStringLiteral("ip") << QByteArray("10.0.0.2") << QStringLiteral("ArmSettingsController::writeIp") + unwritable;
    QTest::newRow("2 ifconfig fails")
        << int(NETMASK_COMMAND) << kNetmask << QStringLiteral("255.255.255.0") << false << mask + route
        << QStringLiteral("netmask") << QByteArray("255.255.0.0")
        << QStringLiteral("NetmaskProcessor") + failed
            + QStringLiteral("ifconfig eth0 netmask 255.255.255.0 up ; exit code: 1");
    QTest::newRow("2 file unwritable")
        << int(NETMASK_COMMAND) << kNetmask << QStringLiteral("255.255.255.0") << true << mask + route
        << QStringLiteral("netmask") << QByteArray("255.255.0.0")
        << QStringLiteral("ArmSettingsController::writeNetmask") + unwritable;
}

// The expected calls, file content and log reason are the same whichever way the change fails.
void TestBoardProcessors::failedChangeAppliesStoredValue()
{
    QFETCH(int, command);
    QFETCH(QString, oid);
    QFETCH(QString, value);
    QFETCH(bool, full);
    QFETCH(QStringList, calls);
    QFETCH(QString, file);
    QFETCH(QByteArray, stored);
    QFETCH(QString, reason);
    // The size limit exists only inside this block, so the file reads and checks below run without
    // it.
    if (full) {
        // Every file stops at its first byte, so the set goes to the processor without the wire.
        const FileSizeLimit limit(1);
        QCOMPARE(set(command, value), COMMAND_ERROR);
    } else {
        // Every ifconfig call exits with 1, including the one that puts the stored value back, yet
        // both calls still appear in the list.
        m_agent->programs.setExitCode(QStringLiteral("ifconfig"), 1);
        const SnmpToolRunner::Result result = m_agent->set(oid, QStringLiteral("a"), value);
        QVERIFY(result.exitCode != 0);
        // snmpset reports the processor's error as badValue.
        QVERIFY2(result.all().contains(QStringLiteral("badValue")), qPrintable(result.all()));
    }
    QCOMPARE(m_agent->programs.calls(), calls);
    QCOMPARE(m_agent->readMemoryFile(file), stored);
    // A failed change sends no stop notification.
    QCOMPARE(int(m_observer->count), 0);
    // QTRY because log records arrive through the event loop; on failure the message lists every
    // record.
    QTRY_VERIFY2(!m_log->records().filter(reason).isEmpty(),
                 qPrintable(m_log->records().join(QLatin1Char('\n'))));
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    // Nothing waits to run later: the route is back already.
    QVERIFY(ProcessorManager::instance()->deferredQueue().isEmpty());
}

// With an empty stored mask, the processor refuses before running any program. Refusing the new
// address and then the stored one logs the same text twice.
void TestBoardProcessors::ipAddressWithoutNetmask()
{
    m_agent->writeMemoryFile(QStringLiteral("netmask"), QByteArray());
    QCOMPARE(set(IP_ADDRESS_COMMAND, QStringLiteral("10.1.2.3")), COMMAND_ERROR);
    QVERIFY(m_agent->programs.calls().isEmpty());
    const QString text = QStringLiteral(
        "IPAddressProcessor::internalSet|Current platform version does not support changing IP-address or "
        "current netmask is empty. netmask: ");
    // The new address and the stored one are refused the same way.
    QTRY_COMPARE(m_log->records().count(text), 2);
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("ip")), QByteArray("10.0.0.2"));
}

// Stored masks that hold more than a bare IPv4 address: an extra word, whitespace, a second line,
// or an interface name.
void TestBoardProcessors::storedNetmaskIsChecked_data()
{
    QTest::addColumn<QByteArray>("netmask");
    QTest::newRow("extra argument") << QByteArray("255.255.0.0 up");
    QTest::newRow("tab") << QByteArray("255.255.0.0\t");
    QTest::newRow("carriage return inside") << QByteArray("255.255.0.0\r255.0.0.0");
    QTest::newRow("no address") << QByteArray("eth1");
}

void TestBoardProcessors::storedNetmaskIsChecked()
{
    // The mask file goes to ifconfig as the gateway file goes to route: only as an IPv4 address.
    QFETCH(QByteArray, netmask);
    m_agent->writeMemoryFile(QStringLiteral("netmask"), netmask);
    QCOMPARE(set(IP_ADDRESS_COMMAND, QStringLiteral("10.1.2.3")), COMMAND_ERROR);
    QVERIFY2(m_agent->programs.calls().isEmpty(), qPrintable(m_agent->programs.calls().join(QLatin1Char('|'))));
    const QString text = QStringLiteral("IPAddressProcessor::internalSet|Stored netmask is not an IPv4 address: ")
        + QString::fromUtf8(netmask);
    // The new address and the stored one are refused the same way.
    QTRY_COMPARE(m_log->records().count(text), 2);
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("ip")), QByteArray("10.0.0.2"));
    QCOMPARE(int(m_observer->count), 0);
}

// The file column is what the ip file holds before the get.
void TestBoardProcessors::ipAddressGet_data()
{
    QTest::addColumn<QByteArray>("file"); // "<missing>" removes it
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << QByteArray("10.0.0.2") << int(COMMAND_OK) << QStringLiteral("10.0.0.2");
    // An empty file is no failure: the board has no address stored yet.
    QTest::newRow("empty file") << QByteArray() << int(COMMAND_OK) << QString();
    QTest::newRow("line break only") << QByteArray("\n") << int(COMMAND_OK) << QString();
    // Only a missing file fails the get; an empty or newline-only file gives an empty text and
    // COMMAND_OK.
    QTest::newRow("missing file") << QByteArray("<missing>") << int(COMMAND_ERROR) << QString();
}

// Read through ProcessorManager, so the processor's own result code is compared, which SNMP would
// hide.
void TestBoardProcessors::ipAddressGet()
{
    QFETCH(QByteArray, file);
    QFETCH(int, answer);
    QFETCH(QString, text);
    if (file == "<missing>")
        QVERIFY(QFile::remove(m_agent->memoryFile(QStringLiteral("ip"))));
    else
        m_agent->writeMemoryFile(QStringLiteral("ip"), file);
    QVariant result;
    QCOMPARE(ProcessorManager::instance()->get(IP_ADDRESS_COMMAND, QVariant(), result), CommandResult(answer));
    if (answer == COMMAND_OK)
        QCOMPARE(result, QVariant(text));
}

// Exit code 7 goes only to route calls that carry the argument add, so the deletion succeeds and
// the re-adding fails. The address set still answers COMMAND_OK, the failure is logged under
// GatewayProcessor, and the observer is notified once.
void TestBoardProcessors::routeFailureAfterAddressChange()
{
    // The stored gateway lies outside the new subnet: its route cannot be added again. It was the
    // route before, so there is nothing else to put back; the address stays changed.
    m_agent->programs.setExitCodeFor(QStringLiteral("route"), QStringLiteral("add"), 7);
    QCOMPARE(set(IP_ADDRESS_COMMAND, QStringLiteral("192.168.5.5")), COMMAND_OK);
    const QStringList expected{
        QStringLiteral("ifconfig [eth0] [192.168.5.5] [netmask] [255.255.0.0] [up]"),
        QStringLiteral("route [del] [default]"),
        QStringLiteral("route [add] [default] [gw] [10.0.0.1] [dev] [eth0]"),
    };
    QCOMPARE(m_agent->programs.calls(), expected);
    QTRY_VERIFY(m_log->records().contains(QStringLiteral(
        "GatewayProcessor::internalSet|An error occurred when executing command: "
        "route add default gw 10.0.0.1 dev eth0 ; exit code: 7")));
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("ip")), QByteArray("192.168.5.5"));
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("gateway")), QByteArray("10.0.0.1"));
    QCOMPARE(int(m_observer->count), 1);
}

// The mask is set over the wire. The route calls come later from the deferred queue, hence
// QTRY_COMPARE. The count stays 0 because neither the mask nor the gateway processor has the
// observer attached.
void TestBoardProcessors::netmaskQueuesGateway()
{
    const SnmpToolRunner::Result result = m_agent->set(kNetmask, QStringLiteral("a"), QStringLiteral("255.255.255.0"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("netmask")), QByteArray("255.255.255.0"));
    // Command 3 ran after command 2, from the deferred queue, with the stored gateway.
    const QStringList expected{
        QStringLiteral("ifconfig [eth0] [netmask] [255.255.255.0] [up]"),
        QStringLiteral("route [del] [default]"),
        QStringLiteral("route [add] [default] [gw] [10.0.0.1] [dev] [eth0]"),
    };
    QTRY_COMPARE(m_agent->programs.calls(), expected);
    QTRY_VERIFY(m_log->records().contains(
        QStringLiteral("ProcessorManager::deferredSet|Executed a deferred set command: 3, data=10.0.0.1")));
    QCOMPARE(int(m_observer->count), 0);
    QCOMPARE(m_agent->value(kNetmask), QStringLiteral("255.255.255.0"));
}

// Ten texts for each of the three commands make 30 rows, plus an empty and a null row for commands
// 1 and 2 only: 34 rows in all. Among the texts are a trailing argument, a shell separator, a
// newline, a sign, three parts, an octet over 255, a leading zero and an interface name.
void TestBoardProcessors::refusedAddresses_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("file");
    const QList<QPair<int, QString>> commands{{IP_ADDRESS_COMMAND, QStringLiteral("ip")},
                                              {NETMASK_COMMAND, QStringLiteral("netmask")},
                                              {GATEWAY_COMMAND, QStringLiteral("gateway")}};
    const QStringList texts{
        QStringLiteral("10.1.2.3 up"), QStringLiteral("10.1.2.3;reboot"), QStringLiteral("10.1.2.3\n"),
        QStringLiteral("-1.2.3.4"), QStringLiteral("10.1.2"), QStringLiteral("256.1.2.3"), QStringLiteral("010.1.2.3"),
        QStringLiteral("+10.1.2.3"), QString::fromUtf8("\xd9\xa1.2.3.4"), QStringLiteral("eth0"),
    };
    for (const auto& command : commands) {
        for (const QString& text : texts)
            QTest::addRow("%d %s", command.first, qPrintable(text.toHtmlEscaped())) << command.first << QVariant(text)
                                                                                      << command.second;
    }
    // An empty or null value still means "no gateway" for command 3.
    for (const auto& command : commands.mid(0, 2)) {
        QTest::addRow("%d empty", command.first) << command.first << QVariant(QString()) << command.second;
        QTest::addRow("%d null", command.first) << command.first << QVariant() << command.second;
    }
}

// Sent straight to the manager, so no SNMP type check happens first. A refusal must run no
// program, leave the file as it was and notify nobody.
void TestBoardProcessors::refusedAddresses()
{
    QFETCH(int, command);
    QFETCH(QVariant, value);
    QFETCH(QString, file);
    const QByteArray before = m_agent->readMemoryFile(file);
    QCOMPARE(set(command, value), COMMAND_ERROR);
    QVERIFY2(m_agent->programs.calls().isEmpty(), qPrintable(m_agent->programs.calls().join(QLatin1Char('|'))));
    QCOMPARE(m_agent->readMemoryFile(file), before);
    QCOMPARE(int(m_observer->count), 0);
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
}

// Each row sets a gateway with some route calls made to fail, then checks the calls, the gateway
// file, what a get returns, and the last result.
void TestBoardProcessors::gateway_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("stored"); // the gateway file before the set; kUnreadable: a folder
    QTest::addColumn<QByteArray>("kernel"); // what "route -n" lists
    QTest::addColumn<int>("routeAddCode");
    QTest::addColumn<QString>("failing"); // a gateway whose route cannot be added
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QByteArray>("file"); // kUnreadable: still the folder
    QTest::addColumn<QString>("get"); // empty: the get fails
    // The fake programs log each argument in brackets; these are the four route calls the rows
    // expect.
    const QString del = QStringLiteral("route [del] [default]");
    const QString add = QStringLiteral("route [add] [default] [gw] [192.168.1.1] [dev] [eth0]");
    const QString putBack = QStringLiteral("route [add] [default] [gw] [10.0.0.1] [dev] [eth0]");
    const QString list = QStringLiteral("route [-n]");
    const QByteArray old("10.0.0.1");
    const QVariant fresh(QStringLiteral("192.168.1.1"));
    const QByteArray header("Kernel IP routing table\n"
                            "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n");
    const QByteArray subnet("10.0.0.0        0.0.0.0         255.255.0.0     U     0      0        0 eth0\n");
    const QByteArray routes = header
        + "0.0.0.0         10.0.0.1        0.0.0.0         UG    0      0        0 eth0\n" + subnet;
    // The normal case: the old default route is deleted, the new one added, and the file now holds
    // 192.168.1.1.
    QTest::newRow("replaced") << fresh << old << QByteArray() << 0 << QString() << int(COMMAND_OK)
                              << QStringList{del, add} << QByteArray("192.168.1.1") << QStringLiteral("192.168.1.1");
    // The old route is deleted before the new one fails (a gateway outside eth0's subnet): it is put back.
    QTest::newRow("add fails, old route put back")
        << fresh << old << QByteArray() << 0 << QStringLiteral("192.168.1.1") << int(COMMAND_ERROR)
        << QStringList{del, add, putBack} << old << QStringLiteral("10.0.0.1");
    // Code 7 hits every route call. The failed deletion is ignored, the addition fails, and the
    // put-back is tried and fails too; the file and the get still show the old 10.0.0.1.
    QTest::newRow("every route fails") << fresh << old << QByteArray() << 7 << QString() << int(COMMAND_ERROR)
                                       << QStringList{del, add, putBack} << old << QStringLiteral("10.0.0.1");
    // An empty stored gateway means there is no old route to put back. An empty file reads as
    // 0.0.0.0.
    QTest::newRow("add fails without an old route")
        << fresh << QByteArray() << QByteArray() << 0 << QStringLiteral("192.168.1.1") << int(COMMAND_ERROR)
        << QStringList{del, add} << QByteArray() << QStringLiteral("0.0.0.0");
    QTest::newRow("add fails, old route was none")
        << fresh << QByteArray("0.0.0.0") << QByteArray() << 0 << QStringLiteral("192.168.1.1")
        << int(COMMAND_ERROR) << QStringList{del, add} << QByteArray("0.0.0.0") << QStringLiteral("0.0.0.0");
    QTest::newRow("add fails, old route the same")
        << fresh << QByteArray("192.168.1.1") << QByteArray() << 0 << QStringLiteral("192.168.1.1")
        << int(COMMAND_ERROR) << QStringList{del, add} << QByteArray("192.168.1.1") << QStringLiteral("192.168.1.1");
    QTest::newRow("no gateway") << QVariant(QStringLiteral("0.0.0.0")) << old << QByteArray() << 0 << QString()
                                << int(COMMAND_OK) << QStringList{del} << QByteArray("0.0.0.0")
                                << QStringLiteral("0.0.0.0");
    // Even with code 7 on every route call the answer is OK, since only the deletion runs and its
    // failure is ignored. The file is emptied, and a get reads 0.0.0.0.
    QTest::newRow("empty") << QVariant(QString()) << old << QByteArray() << 7 << QString() << int(COMMAND_OK)
                           << QStringList{del} << QByteArray() << QStringLiteral("0.0.0.0");
    QTest::newRow("null") << QVariant() << old << QByteArray() << 0 << QString() << int(COMMAND_OK)
                          << QStringList{del} << QByteArray() << QStringLiteral("0.0.0.0");
    // Without a readable gateway file the route of before is the one the board has: it is put back
    // when the new one cannot be added or stored (the file is a folder: it cannot be written either).
    QTest::newRow("unreadable file, kernel's route put back")
        << fresh << kUnreadable << routes << 0 << QString() << int(COMMAND_ERROR)
        << QStringList{list, del, add, del, putBack} << kUnreadable << QString();
    // When the addition fails, no second deletion is needed before the put-back.
    QTest::newRow("unreadable file, add fails, kernel's route put back")
        << fresh << kUnreadable << routes << 0 << QStringLiteral("192.168.1.1") << int(COMMAND_ERROR)
        << QStringList{list, del, add, putBack} << kUnreadable << QString();
    // A null value adds nothing; storing fails, so the default route is deleted again and the
    // kernel's route is put back.
    QTest::newRow("unreadable file, null, kernel's route put back")
        << QVariant() << kUnreadable << routes << 0 << QString() << int(COMMAND_ERROR)
        << QStringList{list, del, del, putBack} << kUnreadable << QString();
    // A default route of another interface, or none: nothing to put back.
    const QByteArray otherInterface = header
        + "0.0.0.0         10.0.0.1        0.0.0.0         UG    0      0        0 eth1\n" + subnet;
    // The kernel's default route is on eth1, so nothing is put back after the failed store.
    QTest::newRow("unreadable file, no route of eth0")
        << fresh << kUnreadable << otherInterface << 0 << QString() << int(COMMAND_ERROR)
        << QStringList{list, del, add, del} << kUnreadable << QString();
    // failing "-n" makes route -n exit with 7, so no old route is known and nothing is put back.
    QTest::newRow("unreadable file, route -n fails")
        << fresh << kUnreadable << routes << 0 << QStringLiteral("-n") << int(COMMAND_ERROR)
        << QStringList{list, del, add, del} << kUnreadable << QString();
}

void TestBoardProcessors::gateway()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, kernel);
    QFETCH(int, routeAddCode);
    QFETCH(QString, failing);
    QFETCH(int, answer);
    QFETCH(QStringList, calls);
    QFETCH(QByteArray, file);
    QFETCH(QString, get);
    const QString gatewayFile = m_agent->memoryFile(QStringLiteral("gateway"));
    // The guard removes the folder even when a QCOMPARE returns early, so the next init can write
    // the gateway file again.
    auto removeFolder = qScopeGuard([&] {
        if (stored == kUnreadable)
            QDir(gatewayFile).removeRecursively();
    });
    // The file is removed and a folder of the same name made in its place, so the gateway cannot
    // be read or written.
    if (stored == kUnreadable)
        QVERIFY(QFile::remove(gatewayFile) && QDir().mkdir(gatewayFile));
    else
        m_agent->writeMemoryFile(QStringLiteral("gateway"), stored);
    m_agent->programs.setOutput(QStringLiteral("route"), kernel);
    // A code for every route call: the deletion's failure is ignored, the additions' are not.
    m_agent->programs.setExitCode(QStringLiteral("route"), routeAddCode);
    if (!failing.isEmpty())
        m_agent->programs.setExitCodeFor(QStringLiteral("route"), failing, 7);
    // Non-empty values go over SNMP; empty and null values go straight to the manager.
    if (value.isValid() && !value.toString().isEmpty()) {
        const SnmpToolRunner::Result result = m_agent->set(kGateway, QStringLiteral("a"), value.toString());
        // The wire shows only success or failure, so only that is compared with the expected
        // answer.
        QCOMPARE(result.exitCode == 0, answer == COMMAND_OK);
    } else {
        QCOMPARE(set(GATEWAY_COMMAND, value), CommandResult(answer));
    }
    QCOMPARE(m_agent->programs.calls(), calls);
    if (file == kUnreadable)
        QVERIFY(QFileInfo(gatewayFile).isDir());
    else
        QCOMPARE(m_agent->readMemoryFile(QStringLiteral("gateway")), file);
    QVariant shown;
    // The get fails exactly in the rows that expect no text, that is, those with an unreadable
    // file.
    QCOMPARE(ProcessorManager::instance()->get(GATEWAY_COMMAND, QVariant(), shown),
             get.isEmpty() ? COMMAND_ERROR : COMMAND_OK);
    if (!get.isEmpty())
        QCOMPARE(m_agent->value(kGateway), get);
    QCOMPARE(ProcessorManager::instance()->lastResult(), CommandResult(answer));
}

// The address change itself succeeds and notifies, but the route calls are skipped and logged
// because the stored gateway has extra words.
void TestBoardProcessors::storedGatewayIsChecked()
{
    // A gateway file that would add arguments is not applied after an address change.
    m_agent->writeMemoryFile(QStringLiteral("gateway"), "10.0.0.1 dev eth1");
    QCOMPARE(set(IP_ADDRESS_COMMAND, QStringLiteral("10.1.2.3")), COMMAND_OK);
    QCOMPARE(m_agent->programs.calls(),
             QStringList{QStringLiteral("ifconfig [eth0] [10.1.2.3] [netmask] [255.255.0.0] [up]")});
    QTRY_VERIFY(m_log->records().contains(
        QStringLiteral("GatewayProcessor::internalSet|Input gateway is not an IPv4 address: 10.0.0.1 dev eth1")));
    QCOMPARE(int(m_observer->count), 1);

    // Nor through the command 3 that a new net mask queues.
    m_agent->programs.clearCalls();
    QCOMPARE(set(NETMASK_COMMAND, QStringLiteral("255.0.0.0")), COMMAND_OK);
    QTRY_VERIFY(m_log->records().contains(QStringLiteral(
        "ProcessorManager::deferredSet|An error occurred when deferred executing command=3")));
    QCOMPARE(m_agent->programs.calls(), QStringList{QStringLiteral("ifconfig [eth0] [netmask] [255.0.0.0] [up]")});
    QCOMPARE(m_agent->readMemoryFile(QStringLiteral("gateway")), QByteArray("10.0.0.1 dev eth1"));
}

// The file column names the board file that must keep its content. For command 52 that is
// warm_start_file, which init removed, so it reads "<missing>" before and after.
void TestBoardProcessors::hungProgramIsKilled_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("file");
    QTest::newRow("1 ifconfig") << int(IP_ADDRESS_COMMAND) << QStringLiteral("ifconfig")
                                << QVariant(QStringLiteral("10.1.2.3")) << QStringLiteral("ip");
    QTest::newRow("2 ifconfig") << int(NETMASK_COMMAND) << QStringLiteral("ifconfig")
                                << QVariant(QStringLiteral("255.0.0.0")) << QStringLiteral("netmask");
    QTest::newRow("3 route") << int(GATEWAY_COMMAND) << QStringLiteral("route")
                             << QVariant(QStringLiteral("10.9.9.9")) << QStringLiteral("gateway");
    QTest::newRow("52 date") << int(CURRENT_DATE_COMMAND) << QStringLiteral("date")
                             << QVariant(QStringLiteral("2024-01-05 07:05")) << QStringLiteral("warm_start_file");
}

// makeProcessors(1500) ends each wait after 1.5 s. Every process the hung program started must be
// gone afterwards, with the file unchanged and no notification.
void TestBoardProcessors::hungProgramIsKilled()
{
    QFETCH(int, command);
    QFETCH(QString, program);
    QFETCH(QVariant, value);
    QFETCH(QString, file);
    makeProcessors(1500);
    m_agent->programs.setHanging(program);
    const QByteArray before = m_agent->readMemoryFile(file);
    QCOMPARE(set(command, value), COMMAND_ERROR);
    const QStringList pids = m_agent->programs.pids(program);
    QVERIFY(!pids.isEmpty());
    for (const QString& pid : pids)
        QVERIFY2(!processAlive(pid), qPrintable(pid));
    QCOMPARE(m_agent->readMemoryFile(file), before);
    QCOMPARE(int(m_observer->count), 0);
}

// The refused texts run no date call at all: tabs, line breaks, two spaces, a one-digit hour, an
// extra argument, non-ASCII text, and the empty string.
void TestBoardProcessors::currentDate_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("dateCode");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("calls");
    const QStringList setDate{QStringLiteral("date [-s] [2024-01-05 07:05]")};
    QTest::newRow("set") << QVariant(QStringLiteral("2024-01-05 07:05")) << 0 << int(COMMAND_OK) << setDate;
    QTest::newRow("date fails") << QVariant(QStringLiteral("2024-01-05 07:05")) << 1 << int(COMMAND_ERROR) << setDate;
    const QStringList refused{QStringLiteral("2024-01-05\t07:05"), QStringLiteral("2024-01-05\n07:05"),
                              QStringLiteral("2024-01-05 07:05\n"), QStringLiteral("2024-01-05  07:05"),
                              QStringLiteral("2024-01-05 7:05"), QStringLiteral("2024-01-05 07:05 -u"),
                              QString::fromUtf8("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-01-05 07:05"), QString()};
    for (const QString& text : refused)
        QTest::addRow("refused %s", qPrintable(text.toHtmlEscaped())) << QVariant(text) << 0 << int(COMMAND_ERROR)
                                                                     << QStringList();
    QTest::newRow("null") << QVariant() << 0 << int(COMMAND_ERROR) << QStringList();
}

// Non-null values go over SNMP as strings, and a null value goes to the manager. Only a successful
// set leaves warm_start_file behind and notifies the observer once.
void TestBoardProcessors::currentDate()
{
    QFETCH(QVariant, value);
    QFETCH(int, dateCode);
    QFETCH(int, answer);
    QFETCH(QStringList, calls);
    m_agent->programs.setExitCode(QStringLiteral("date"), dateCode);
    if (value.isValid()) {
        const SnmpToolRunner::Result result = m_agent->set(kDate, QStringLiteral("s"), value.toString());
        QCOMPARE(result.exitCode == 0, answer == COMMAND_OK);
    } else {
        QCOMPARE(set(CURRENT_DATE_COMMAND, value), CommandResult(answer));
    }
    QCOMPARE(m_agent->programs.calls(), calls);
    const bool done = answer == COMMAND_OK;
    QCOMPARE(QFile::exists(m_agent->memoryFile(QStringLiteral("warm_start_file"))), done);
    QCOMPARE(int(m_observer->count), done ? 1 : 0);
}

// The output is 26 bytes: the 17 characters of the date line, a NUL, "garbage" and the literal's
// closing NUL. The value the get returns stops at the first NUL.
void TestBoardProcessors::currentDateGet()
{
    m_agent->programs.setOutput(QStringLiteral("date"), QByteArray("2024-01-05 07:05\n\0garbage", 26));
    QCOMPARE(m_agent->value(kDate), QStringLiteral("\"2024-01-05 07:05\n\""));
    QCOMPARE(m_agent->programs.calls(), QStringList{QStringLiteral("date [+%Y-%m-%d %H:%M]")});

    // With exit code 1 the get fails, but the output text is still handed back.
    m_agent->programs.setExitCode(QStringLiteral("date"), 1);
    QVariant text;
    QCOMPARE(ProcessorManager::instance()->get(CURRENT_DATE_COMMAND, QVariant(), text), COMMAND_ERROR);
    QCOMPARE(text.toString(), QStringLiteral("2024-01-05 07:05\n"));
}

// The answer keeps only the first three lines of top's output, while the log record holds all of
// it.
void TestBoardProcessors::condition()
{
    m_agent->programs.setOutput(QStringLiteral("top"), "top - 10:00:00 up 1 day\nTasks: 50 total\n"
                                                       "Mem: 1000k used\nPID USER\n1 root\n");
    QVariant text;
    QCOMPARE(ProcessorManager::instance()->get(KAVRIX_CONDITION_COMMAND, QVariant(), text), COMMAND_OK);
    QCOMPARE(text.toString(), QStringLiteral("top - 10:00:00 up 1 day\nTasks: 50 total\nMem: 1000k used\n"));
    QCOMPARE(m_agent->programs.calls(), QStringList{QStringLiteral("top [-bn1]")});
    QTRY_VERIFY(m_log->records().contains(QStringLiteral(
        "KavrixConditionProcessor::get|top - 10:00:00 up 1 day\nTasks: 50 total\nMem: 1000k used\nPID USER\n1 root\n")));
    QVERIFY(m_agent->value(kCondition).startsWith(QStringLiteral("\"top - 10:00:00 up 1 day")));

    // Fewer lines give a shorter text; a set changes nothing.
    m_agent->programs.setOutput(QStringLiteral("top"), "only line");
    QCOMPARE(ProcessorManager::instance()->get(KAVRIX_CONDITION_COMMAND, QVariant(), text), COMMAND_OK);
    QCOMPARE(text.toString(), QStringLiteral("only line"));
    // The set succeeds over the wire.
    QCOMPARE(m_agent->set(kCondition, QStringLiteral("s"), QStringLiteral("x")).exitCode, 0);
}

// hold keeps the script running, so the test can query the agent while the NTP command is in
// progress.
void TestBoardProcessors::ntpScriptRunsBesideTheAgent()
{
    m_agent->programs.setOutput(QStringLiteral("sh"), "  server 10.0.0.5 offset 0.01\n\n");
    m_agent->programs.hold(QStringLiteral("sh"));
    // A failed check lets the script end at once rather than after its minute.
    auto release = qScopeGuard([this] { m_agent->programs.release(QStringLiteral("sh")); });
    // The set answers at once, while the script starts in the background.
    QCOMPARE(m_agent->set(kNtp, QStringLiteral("s"), QStringLiteral("1")).exitCode, 0);

    // While the script runs the agent answers: the task, its progress, a busy second start.
    QTRY_COMPARE(m_agent->programs.calls().size(), 1);
    QCOMPARE(m_agent->value(kCurrentTask), QString::number(EXECUTE_NTP_DATE_COMMAND));
    // The progress climbs with the seconds of the run (100 after a minute) while the script is held.
    const int progress = m_agent->value(kProgress).toInt();
    QVERIFY2(progress < 100, qPrintable(QString::number(progress)));
    QTRY_VERIFY_WITH_TIMEOUT(m_agent->value(kProgress).toInt() > progress, 30000);
    // A second start while the first still runs is refused as noAccess, and the NTP value stays
    // empty until the run ends.
    const SnmpToolRunner::Result busy = m_agent->set(kNtp, QStringLiteral("s"), QStringLiteral("1"));
    QVERIFY2(busy.all().contains(QStringLiteral("noAccess")), qPrintable(busy.all()));
    QCOMPARE(m_agent->value(kNtp), QStringLiteral("\"\""));
    QCOMPARE(int(m_observer->count), 0);

    m_agent->programs.release(QStringLiteral("sh"));
    QTRY_COMPARE_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType(), 0, 30000);
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_OK);
    // The script is run from flash, with the address list in the memory folder as its argument.
    QCOMPARE(m_agent->programs.calls(),
             QStringList{QStringLiteral("sh [%1/rc.ntpd] [%2/ntp_ips]").arg(m_agent->flash, m_agent->memory)});
    // The held output comes back trimmed of its leading spaces and its trailing empty line.
    QCOMPARE(m_agent->value(kNtp), QStringLiteral("\"server 10.0.0.5 offset 0.01\""));
    QCOMPARE(int(m_observer->count), 1);
    // m_processors.at(2) is the NTP processor (pushed after the address and date processors).
    // After the run ends, progress returns false.
    quint8 percent = 77;
    QVERIFY(!m_processors.at(2)->progress(percent));
    QTRY_VERIFY(m_log->records().contains(QStringLiteral(
        "ExecuteNtpDateProcessor::onFinishedThread|Execution result:\nserver 10.0.0.5 offset 0.01")));
}

void TestBoardProcessors::ntpScriptFailure_data()
{
    QTest::addColumn<bool>("hanging");
    QTest::newRow("exit code") << false;
    QTest::newRow("killed at the time-out") << true;
}

// The 1.5 s limit kills the hanging script. The set answers OK at once, and the failure shows only
// in lastResult once the command has ended.
void TestBoardProcessors::ntpScriptFailure()
{
    QFETCH(bool, hanging);
    makeProcessors(1500);
    m_agent->programs.setOutput(QStringLiteral("sh"), "no server suitable\n");
    if (hanging)
        m_agent->programs.setHanging(QStringLiteral("sh"));
    else
        m_agent->programs.setExitCode(QStringLiteral("sh"), 1);
    QCOMPARE(set(EXECUTE_NTP_DATE_COMMAND, 1), COMMAND_OK);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType(), 0, 30000);
    QCOMPARE(ProcessorManager::instance()->lastResult(), COMMAND_ERROR);
    QCOMPARE(int(m_observer->count), 0);
    for (const QString& pid : m_agent->programs.pids(QStringLiteral("sh")))
        QVERIFY2(!processAlive(pid), qPrintable(pid));
    QVariant output;
    QCOMPARE(ProcessorManager::instance()->get(EXECUTE_NTP_DATE_COMMAND, QVariant(), output), COMMAND_OK);
    // The killed run leaves an empty output; a run that exited with a code keeps its output,
    // trimmed.
    QCOMPARE(output.toString(), hanging ? QString() : QStringLiteral("no server suitable"));
}

// Processors with no settings controller refuse every set without running a program. Blocking ones
// still emit commandFinished once, non-blocking ones not at all.
void TestBoardProcessors::withoutBoardSettings()
{
    const ProcessRunner runner = m_agent->runner();
    IPAddressProcessor ip(nullptr, runner);
    NetmaskProcessor netmask(nullptr, runner);
    GatewayProcessor gateway(nullptr, runner);
    CurrentDateProcessor date(nullptr, runner);
    ExecuteNtpDateProcessor ntp(nullptr, runner);
    // Each processor gets an address text, including the date and NTP processors; each is still
    // expected to answer COMMAND_ERROR.
    for (CommandInterface* processor : std::initializer_list<CommandInterface*>{&ip, &netmask, &gateway, &date, &ntp}) {
        QSignalSpy finished(processor, &CommandInterface::commandFinished);
        QCOMPARE(processor->set(QStringLiteral("10.1.2.3")), COMMAND_ERROR);
        QCOMPARE(finished.size(), processor->isBlocking() ? 1 : 0);
    }
    QVERIFY(m_agent->programs.calls().isEmpty());
    QTRY_VERIFY(m_log->records().contains(
        QStringLiteral("ExecuteNtpDateProcessor::set|This command is not implemented.")));
    QVariant result;
    QCOMPARE(gateway.get(QVariant(), result), COMMAND_ERROR);
    QCOMPARE(ip.get(QVariant(), result), COMMAND_ERROR);
}

// QTEST_MAIN supplies the QCoreApplication that the event processing in these tests needs.
QTEST_MAIN(TestBoardProcessors)
#include "tst_boardprocessors.moc"
