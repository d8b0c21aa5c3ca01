// The MIB leaves on the wire: an agent in this process serves integer, string and address leaves
// bound to stub processors, and net-snmp's own tools ask it over loopback UDP.
#include "tests/commands/stubprocessor.h"
#include "tests/tools/snmptoolrunner.h"

#include "commands/processormanager.h"
#include "mib/intmibentry.h"
#include "mib/ipaddrmibentry.h"
#include "mib/stringmibentry.h"
#include "snmp/snmpagent.h"
#include "snmp/snmpmibtable.h"
#include "snmp/snmpmibtablerow.h"
#include "snmp/snmprequest.h"

#include <QSemaphore>
#include <QtTest>

#include <memory>

namespace {

// The leaves 1 to 3 answer plain values and are the last objects of the agent, so walks and bulk
// walks of their subtree end with them; the others come before them in OID order.
const QString kPlain = QStringLiteral("1.3.6.1.4.1.52814.8.9.1");
// Leaves 4 to 10 lie under this subtree, before kPlain in OID order. For example, oid(2) is
// 1.3.6.1.4.1.52814.8.9.1.2.0 and oid(7) is 1.3.6.1.4.1.52814.8.7.7.0.
const QString kOthers = QStringLiteral("1.3.6.1.4.1.52814.8.7");

QString oid(int n)
{
    return (n <= 3 ? kPlain : kOthers) + QLatin1Char('.') + QString::number(n) + QStringLiteral(".0");
}

// A blocking command whose set works two seconds on the request thread before it finishes.
class SlowBlockingProcessor : public CommandInterface
{
    Q_OBJECT
public:
    // GETs always answer 7. A set waits on done for at most 30000 ms, then calls
    // finish(COMMAND_OK).
    explicit SlowBlockingProcessor(ProcessorCommand type) : m_type(type) {}
    CommandResult get(const QVariant&, QVariant& result) override
    {
        result = 7;
        return COMMAND_OK;
    }
    // Works until the test lets it finish (or, should the test fail first, for at most 30 s).
    CommandResult setx(const QVariant&) override
    {
        // running tells the test that setx has been entered, and it is cleared again before
        // finish().
        running.storeRelease(1);
        done.tryAcquire(1, 30000);
        running.storeRelease(0);
        finish(COMMAND_OK);
        return COMMAND_OK;
    }
    bool isBlocking() const override { return true; }
    ProcessorCommand type() const override { return m_type; }
    // Written by the request thread and read with loadAcquire by the test thread.
    QAtomicInt running = 0;
    // getWhileBlockingSetRuns releases it once to let setx return.
    QSemaphore done;

private:
    ProcessorCommand m_type;
};

// Answers the id of the running blocking command, as the current-task command does.
class CurrentTaskStub : public CommandInterface
{
    Q_OBJECT
public:
    // While m_slow runs, this answers m_slow's type, MIB_COMMAND, which getWhileBlockingSetRuns
    // expects to read as 20; once the manager is idle it answers 0.
    CommandResult get(const QVariant&, QVariant& result) override
    {
        result = ProcessorManager::instance()->currentCommandType();
        return COMMAND_OK;
    }
    CommandResult setx(const QVariant&) override { return COMMAND_OK; }
    bool isBlocking() const override { return false; }
    ProcessorCommand type() const override { return CURRENT_TASK_COMMAND; }
};

// Like the trap-destination table: at every request it makes rows 1 and 2 again, each cell a clone
// of the address column that carries its own command id (7 + row).
const QString kTable = QStringLiteral("1.3.6.1.4.1.52814.8.6");

class DestinationTable : public SnmpMibTable
{
public:
    // The table has one column with sub-identifier 1, so the cell of row r is kTable.1.r.0; row 2
    // is 1.3.6.1.4.1.52814.8.6.1.2.0.
    DestinationTable() : SnmpMibTable(SnmpOid::fromString(kTable))
    {
        addColumn(new IpAddrMibEntry(QStringLiteral("1"), QStringLiteral("0.0.0.0"), 0, SnmpMibLeaf::ReadWrite));
    }
    void update(SnmpRequest* request) override
    {
        // A second call for the same request id returns at once, so the rows that request has
        // already reached are not cleared under it.
        if (request->requestId() == m_lastRequest)
            return;
        m_lastRequest = request->requestId();
        clear();
        for (quint32 row = 1; row <= 2; ++row) {
            SnmpMibTableRow* added = addRow(SnmpOid({row, 0}));
            // The command id is TRAP_IP_ADDRESS_1_COMMAND - 1 + row: row 1 gets
            // TRAP_IP_ADDRESS_1_COMMAND, served by m_address, and row 2 gets the next id, served
            // by m_secondAddress.
            dynamic_cast<TarvexMibEntry*>(added->getNth(0))->setCommandId(TRAP_IP_ADDRESS_1_COMMAND - 1 + int(row));
        }
    }

private:
    // The request id of the last rebuild.
    unsigned long m_lastRequest = 0;
};

} // namespace

// One agent serves every test. Its processors are members registered in initTestCase for the whole
// run, and init() resets the four stubs that the single-leaf tests count on. The table test and
// the blocking-set test use other members, which they prepare themselves.
class TestMibWire : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void getEachKind_data();
    void getEachKind();
    void getStatusOnTheWire_data();
    void getStatusOnTheWire();
    void setStatusOnTheWire_data();
    void setStatusOnTheWire();
    void setWrongTypeNeverReachesProcessor_data();
    void setWrongTypeNeverReachesProcessor();
    void setStringOneCharacterPerOctet();
    void setIntegerAndAddress();
    void walkAndBulkWalkReachLeaves();
    void getWhileBlockingSetRuns();
    void getWithoutProcessor();
    void tableRowsCarryTheirOwnCommands();

private:
    QStringList get(const QString& objectId, const QStringList& options = QStringList());
    SnmpToolRunner::Result set(const QString& objectId, const QString& type, const QString& value);
    QString target() const;

    SnmpToolRunner m_tools;
    std::unique_ptr<SnmpAgent> m_agent;
    quint16 m_port = 0;
    // m_integer serves leaf 1, m_string leaf 2, and m_address leaf 3 and the table's row 1;
    // m_secondAddress serves the table's row 2, and m_status serves leaves 4 to 6.
    StubProcessor m_integer{CONNECTION_NP_ADDRESS_COMMAND, false};
    StubProcessor m_string{DEFERRED_TASK_QUEUE_COMMAND, false};
    StubProcessor m_address{TRAP_IP_ADDRESS_1_COMMAND, false};
    StubProcessor m_secondAddress{TRAP_IP_ADDRESS_1_COMMAND + 1, false};
    StubProcessor m_status{NETWORK_UPDATING_PERIOD_COMMAND, false};
    // Leaf 7's processor; as a blocking command it holds the manager while its set runs.
    SlowBlockingProcessor m_slow{MIB_COMMAND};
    // Leaf 8's stub, made blocking by its second argument, so its set is turned away while m_slow
    // runs.
    StubProcessor m_routing{ROUTING_COMMAND, true};
    CurrentTaskStub m_currentTask;
};

void TestMibWire::initTestCase()
{
    QVERIFY(m_tools.isValid());
    ProcessorManager* manager = ProcessorManager::instance();
    for (CommandInterface* processor : std::initializer_list<CommandInterface*>{
             &m_integer, &m_string, &m_address, &m_secondAddress, &m_status, &m_slow, &m_routing, &m_currentTask})
        manager->registerProcessor(processor);

    // Leaves 1 to 3 lie under kPlain and 4 to 10 under kOthers, followed by the table. Leaves 4 to
    // 6 share m_status's command, so one stub sees every kind; leaf 9 reads the current task, and
    // leaf 10's command 37 has no processor.
    QList<SnmpMibEntry*> entries;
    entries << new IntMibEntry(oid(1), 0, CONNECTION_NP_ADDRESS_COMMAND, SnmpMibLeaf::ReadWrite)
            << new StringMibEntry(oid(2), QString(), DEFERRED_TASK_QUEUE_COMMAND, SnmpMibLeaf::ReadWrite)
            << new IpAddrMibEntry(oid(3), QStringLiteral("0.0.0.0"), TRAP_IP_ADDRESS_1_COMMAND, SnmpMibLeaf::ReadWrite)
            << new IntMibEntry(oid(4), 0, NETWORK_UPDATING_PERIOD_COMMAND, SnmpMibLeaf::ReadWrite)
            << new StringMibEntry(oid(5), QString(), NETWORK_UPDATING_PERIOD_COMMAND, SnmpMibLeaf::ReadWrite)
            << new IpAddrMibEntry(oid(6), QString(), NETWORK_UPDATING_PERIOD_COMMAND, SnmpMibLeaf::ReadWrite)
            << new IntMibEntry(oid(7), 0, MIB_COMMAND, SnmpMibLeaf::ReadWrite)
            << new IntMibEntry(oid(8), 0, ROUTING_COMMAND, SnmpMibLeaf::ReadWrite)
            << new IntMibEntry(oid(9), 0, CURRENT_TASK_COMMAND, SnmpMibLeaf::ReadOnly)
            << new StringMibEntry(oid(10), QString(), 37, SnmpMibLeaf::ReadOnly) << new DestinationTable;

    m_agent = std::make_unique<SnmpAgent>();
    m_agent->setStateFolder(m_tools.folder() + QStringLiteral("/agent"));
    // Up to five tries on fresh ports, and the entries go only with the first try. The agent
    // serves 1.3.6.1.4.1.52814.8, which holds kPlain, kOthers and kTable.
    for (int attempt = 0; attempt < 5 && !m_agent->isStarted(); ++attempt) {
        m_port = SnmpToolRunner::freeUdpPort();
        m_agent->start(QHostAddress::LocalHost, m_port, QStringLiteral("KAVRIX+"), QStringLiteral("2.2.0"),
                       QStringLiteral("1.3.6.1.4.1.52814.8"), attempt == 0 ? entries : QList<SnmpMibEntry*>(), 5,
                       QStringLiteral("public"), QStringLiteral("private"));
    }
    QVERIFY(m_agent->isStarted());
}

// Stopped here, before the stubs, which are members of this object, are destroyed with it.
void TestMibWire::cleanupTestCase()
{
    if (m_agent)
        m_agent->stop();
    m_agent.reset();
}

// The stubs keep their fields across tests; resetting them to OK with empty counts makes each
// test's counts its own.
void TestMibWire::init()
{
    for (StubProcessor* stub : {&m_integer, &m_string, &m_address, &m_status}) {
        stub->getAnswer = COMMAND_OK;
        stub->setAnswer = COMMAND_OK;
        stub->values.clear();
        stub->sets = 0;
    }
}

QString TestMibWire::target() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

// Answers three strings: the exit code, the trimmed text and the elapsed milliseconds. -t 5 with
// -r 0 gives one try of five seconds.
QStringList TestMibWire::get(const QString& objectId, const QStringList& options)
{
    // The value from standard output; an error report from both streams.
    QStringList arguments = {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"),
                             QStringLiteral("-On"), QStringLiteral("-t"), QStringLiteral("5"),
                             QStringLiteral("-r"), QStringLiteral("0")};
    arguments << options << target() << objectId;
    const SnmpToolRunner::Result result = m_tools.run(QStringLiteral("snmpget"), arguments);
    return QStringList({QString::number(result.exitCode),
                        (result.exitCode == 0 ? result.out : result.all()).trimmed(),
                        QString::number(result.elapsedMs)});
}

// SETs use the private community and the same single five-second try; the caller reads the raw
// result.
SnmpToolRunner::Result TestMibWire::set(const QString& objectId, const QString& type, const QString& value)
{
    return m_tools.run(QStringLiteral("snmpset"),
                       {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("private"), QStringLiteral("-On"),
                        QStringLiteral("-t"), QStringLiteral("5"), QStringLiteral("-r"), QStringLiteral("0"), target(),
                        objectId, type, value});
}

// Leaf 2 is asked with -Ox, so the string prints as hex: U+041F sent as UTF-8 reads D0 9F. An
// empty string prints as "", and no value answers 0 or 0.0.0.0.
void TestMibWire::getEachKind_data()
{
    QTest::addColumn<int>("leaf");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer from text") << 1 << QVariant(QStringLiteral("42")) << QStringLiteral("INTEGER: 42");
    QTest::newRow("integer without value") << 1 << QVariant() << QStringLiteral("INTEGER: 0");
    QTest::newRow("string utf8") << 2 << QVariant(QString(QChar(0x041F))) << QStringLiteral("Hex-STRING: D0 9F");
    QTest::newRow("string empty") << 2 << QVariant(QStringLiteral("")) << QStringLiteral("\"\"");
    QTest::newRow("string without value") << 2 << QVariant(QString()) << QStringLiteral("\"\"");
    QTest::newRow("address") << 3 << QVariant(QStringLiteral("10.1.2.3")) << QStringLiteral("IpAddress: 10.1.2.3");
    QTest::newRow("address without value") << 3 << QVariant() << QStringLiteral("IpAddress: 0.0.0.0");
}

void TestMibWire::getEachKind()
{
    QFETCH(int, leaf);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // All three stubs get the same value, and only the asked leaf's value is read.
    for (StubProcessor* stub : {&m_integer, &m_string, &m_address})
        stub->getValue = value;
    const QStringList answer = get(oid(leaf), leaf == 2 ? QStringList(QStringLiteral("-Ox")) : QStringList());
    QCOMPARE(answer.at(0), QStringLiteral("0"));
    // -On prints the numeric OID with a leading dot, then " = ".
    QVERIFY2(answer.at(1).startsWith(QLatin1Char('.') + oid(leaf) + QStringLiteral(" = ")), qPrintable(answer.at(1)));
    QVERIFY2(answer.at(1).endsWith(expected), qPrintable(answer.at(1)));
}

void TestMibWire::getStatusOnTheWire_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("status");
    QTest::newRow("busy") << 1 << QStringLiteral("noAccess");
    QTest::newRow("error") << 2 << QStringLiteral("resourceUnavailable");
    QTest::newRow("cancelled") << 3 << QStringLiteral("genErr");
}

// m_status serves leaves 4 to 6, so each result is checked on an integer, a string and an address
// leaf; net-snmp reports the error status after "Reason: ".
void TestMibWire::getStatusOnTheWire()
{
    QFETCH(int, result);
    QFETCH(QString, status);
    m_status.getAnswer = result;
    for (int leaf : {4, 5, 6}) {
        const QStringList answer = get(oid(leaf));
        QVERIFY2(answer.at(1).contains(QStringLiteral("Reason: ")) && answer.at(1).contains(status),
                 qPrintable(answer.at(1)));
    }
}

void TestMibWire::setStatusOnTheWire_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("status");
    QTest::newRow("ok") << 0 << QString();
    QTest::newRow("busy") << 1 << QStringLiteral("noAccess");
    QTest::newRow("error") << 2 << QStringLiteral("badValue");
    QTest::newRow("cancelled") << 3 << QStringLiteral("genErr");
}

void TestMibWire::setStatusOnTheWire()
{
    QFETCH(int, result);
    QFETCH(QString, status);
    m_status.setAnswer = result;
    const SnmpToolRunner::Result answers[] = {set(oid(4), QStringLiteral("i"), QStringLiteral("5")),
                                              set(oid(5), QStringLiteral("s"), QStringLiteral("x")),
                                              set(oid(6), QStringLiteral("a"), QStringLiteral("10.0.0.9"))};
    for (const SnmpToolRunner::Result& answer : answers) {
        if (status.isEmpty()) {
            QVERIFY2(answer.exitCode == 0 && !answer.all().contains(QStringLiteral("Reason")), qPrintable(answer.all()));
        } else {
            QVERIFY2(answer.all().contains(QStringLiteral("Reason: ")) && answer.all().contains(status),
                     qPrintable(answer.all()));
        }
    }
    QCOMPARE(int(m_status.sets), 3);
    QCOMPARE(m_status.values.at(0).toInt(), 5);
    QCOMPARE(m_status.values.at(1).toString(), QStringLiteral("x"));
    QCOMPARE(m_status.values.at(2).toString(), QStringLiteral("10.0.0.9"));
}

void TestMibWire::setWrongTypeNeverReachesProcessor_data()
{
    QTest::addColumn<int>("leaf");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::newRow("integer with string") << 4 << QStringLiteral("s") << QStringLiteral("5");
    QTest::newRow("integer with gauge") << 4 << QStringLiteral("u") << QStringLiteral("5");
    QTest::newRow("string with integer") << 5 << QStringLiteral("i") << QStringLiteral("5");
    QTest::newRow("address with string") << 6 << QStringLiteral("s") << QStringLiteral("10.0.0.1");
}

// Type letters: s is a string, u an unsigned Gauge32 and i an integer. The agent answers wrongType
// before anything reaches m_status, whose count init() set to 0.
void TestMibWire::setWrongTypeNeverReachesProcessor()
{
    QFETCH(int, leaf);
    QFETCH(QString, type);
    QFETCH(QString, value);
    const SnmpToolRunner::Result answer = set(oid(leaf), type, value);
    QVERIFY2(answer.all().contains(QStringLiteral("wrongType")), qPrintable(answer.all()));
    QCOMPARE(int(m_status.sets), 0);
}

// x sends the octets D0 9F, and the string leaf hands them on as two characters, not decoded as
// UTF-8.
void TestMibWire::setStringOneCharacterPerOctet()
{
    const SnmpToolRunner::Result answer = set(oid(2), QStringLiteral("x"), QStringLiteral("D09F"));
    QVERIFY2(answer.exitCode == 0, qPrintable(answer.all()));
    QCOMPARE(m_string.values.size(), 1);
    QCOMPARE(m_string.values.at(0).toString(), QString(QChar(0xD0)) + QChar(0x9F));
}

// -300 arrives as a long, and the address is handed on as dotted text.
void TestMibWire::setIntegerAndAddress()
{
    SnmpToolRunner::Result answer = set(oid(1), QStringLiteral("i"), QStringLiteral("-300"));
    QVERIFY2(answer.exitCode == 0, qPrintable(answer.all()));
    QCOMPARE(m_integer.values.at(0).userType(), int(QMetaType::Long));
    QCOMPARE(m_integer.values.at(0).toInt(), -300);
    answer = set(oid(3), QStringLiteral("a"), QStringLiteral("192.168.5.6"));
    QVERIFY2(answer.exitCode == 0, qPrintable(answer.all()));
    QCOMPARE(m_address.values.at(0), QVariant(QStringLiteral("192.168.5.6")));
}

// snmpwalk and snmpbulkwalk from kPlain must both reach leaves 1 to 3, and snmpgetnext from leaf 1
// must answer leaf 2, the next object in OID order.
void TestMibWire::walkAndBulkWalkReachLeaves()
{
    m_integer.getValue = 11;
    m_string.getValue = QStringLiteral("text");
    m_address.getValue = QStringLiteral("10.9.8.7");
    for (const QString& tool : {QStringLiteral("snmpwalk"), QStringLiteral("snmpbulkwalk")}) {
        const SnmpToolRunner::Result result =
            m_tools.run(tool, {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"),
                               QStringLiteral("-On"), QStringLiteral("-t"), QStringLiteral("5"), QStringLiteral("-r"),
                               QStringLiteral("0"), target(), kPlain});
        QVERIFY2(result.exitCode == 0, qPrintable(tool + result.all()));
        QVERIFY2(result.out.contains(QLatin1Char('.') + oid(1) + QStringLiteral(" = INTEGER: 11")), qPrintable(result.out));
        QVERIFY2(result.out.contains(QLatin1Char('.') + oid(2) + QStringLiteral(" = STRING: \"text\"")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QLatin1Char('.') + oid(3) + QStringLiteral(" = IpAddress: 10.9.8.7")),
                 qPrintable(result.out));
    }
    const SnmpToolRunner::Result next =
        m_tools.run(QStringLiteral("snmpgetnext"), {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"),
                                                    QStringLiteral("-On"), target(), oid(1)});
    QVERIFY2(next.out.startsWith(QLatin1Char('.') + oid(2) + QStringLiteral(" = STRING: \"text\"")), qPrintable(next.all()));
}

// The slow set runs as its own process, and QTRY waits until setx has been entered before anything
// else is asked.
void TestMibWire::getWhileBlockingSetRuns()
{
    QElapsedTimer setTimer;
    setTimer.start();
    std::unique_ptr<QProcess> slowSet = m_tools.start(
        QStringLiteral("snmpset"), {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("private"),
                                    QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-r"), QStringLiteral("0"),
                                    target(), oid(7), QStringLiteral("i"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(m_slow.running.loadAcquire() == 1, 10000);

    // The current task answers while the blocking set still works.
    const QStringList current = get(oid(9));
    // 20 is the type of the running blocking command, MIB_COMMAND, as CurrentTaskStub answers it.
    QVERIFY2(current.at(1).endsWith(QStringLiteral("INTEGER: 20")), qPrintable(current.join(QLatin1Char(' '))));
    QCOMPARE(m_slow.running.loadAcquire(), 1);
    // Another blocking command is busy meanwhile.
    const SnmpToolRunner::Result busy = set(oid(8), QStringLiteral("i"), QStringLiteral("1"));
    // Routing is blocking, so its set is turned away with noAccess, the busy status, and m_routing
    // is never called.
    QVERIFY2(busy.all().contains(QStringLiteral("noAccess")), qPrintable(busy.all()));
    QCOMPARE(int(m_routing.sets), 0);
    QCOMPARE(m_slow.running.loadAcquire(), 1);

    // Lets setx return; only now does the slow SET get its answer, within snmpset's 10 s time-out.
    m_slow.done.release();
    const SnmpToolRunner::Result slow = SnmpToolRunner::finish(*slowSet, setTimer);
    QVERIFY2(slow.exitCode == 0, qPrintable(slow.all()));
    // The finish reaches the manager through this thread's event loop.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessorManager::instance()->currentCommandType(), ProcessorCommand(0), 10000);
    QCOMPARE(ProcessorManager::instance()->lastResult(), CommandResult(COMMAND_OK));
    // With the manager idle, the current task reads 0.
    const QStringList after = get(oid(9));
    QVERIFY2(after.at(1).endsWith(QStringLiteral("INTEGER: 0")), qPrintable(after.at(1)));
}

void TestMibWire::getWithoutProcessor()
{
    // Leaf 10's command 37 has no processor registered, so the GET answers resourceUnavailable, as
    // it does for a processor error.
    const QStringList answer = get(oid(10));
    QVERIFY2(answer.at(1).contains(QStringLiteral("resourceUnavailable")), qPrintable(answer.at(1)));
}

void TestMibWire::tableRowsCarryTheirOwnCommands()
{
    m_address.getValue = QStringLiteral("10.0.0.1");
    m_secondAddress.getValue = QStringLiteral("10.0.0.2");
    // Cleared here because init() does not reset m_secondAddress.
    m_secondAddress.values.clear();
    const QString first = kTable + QStringLiteral(".1.1.0");
    const QString second = kTable + QStringLiteral(".1.2.0");
    const QStringList answer = get(second);
    QVERIFY2(answer.at(1).endsWith(QStringLiteral("IpAddress: 10.0.0.2")), qPrintable(answer.at(1)));
    const SnmpToolRunner::Result walk =
        m_tools.run(QStringLiteral("snmpwalk"), {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"),
                                                 QStringLiteral("-On"), target(), kTable});
    QVERIFY2(walk.exitCode == 0, qPrintable(walk.all()));
    QVERIFY2(walk.out.contains(QLatin1Char('.') + first + QStringLiteral(" = IpAddress: 10.0.0.1")), qPrintable(walk.out));
    QVERIFY2(walk.out.contains(QLatin1Char('.') + second + QStringLiteral(" = IpAddress: 10.0.0.2")), qPrintable(walk.out));
    // A SET of row 2 must reach m_secondAddress, whose values are then just that one address.
    const SnmpToolRunner::Result written = set(second, QStringLiteral("a"), QStringLiteral("192.0.2.7"));
    QVERIFY2(written.exitCode == 0, qPrintable(written.all()));
    QCOMPARE(m_secondAddress.values, QList<QVariant>({QStringLiteral("192.0.2.7")}));
}

QTEST_GUILESS_MAIN(TestMibWire)
#include "tst_mibwire.moc"
