// The program's SNMP agent on the wire: communities from the secrets storage, and notifications
// that snmptrapd receives with every value code.
#include "tests/tools/snmptoolrunner.h"
#include "tests/tools/trapreceiver.h"

#include "agent/tarvexsnmpagentx.h"
#include "foundation/abstractlogsaver.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/secrets.h"
#include "foundation/settingsglobal.h"
#include "model/codec/dataconverter.h"
#include "snmp/snmpmibleaf.h"

#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// The one scalar every agent start serves; the tools run with -On, so replies name it by these
// numeric digits exactly as written here.
const QString kLeaf = QStringLiteral("1.3.6.1.4.1.52814.8.9.1.0");
// Prefix under which everyValueCodeReachesTrapReceiver numbers one binding per value code, from
// kValues.0 to kValues.19, through its local lambda.
const QString kValues = QStringLiteral("1.3.6.1.4.1.52814.8.9.2");

// Log saver that initTestCase registers once for the whole run; storedCommunitiesOnTheWire scans
// what it kept to show that no community text is ever logged.
class CollectingSaver : public AbstractLogSaver
{
    Q_OBJECT
public:
    using AbstractLogSaver::AbstractLogSaver;
    // Each record is kept as "who what" joined by one space; the test clears this list before it
    // starts its agent, so only records from that run are checked.
    QStringList lines;
public slots:
    void appendMessage(const Message& message) override { lines << message.who() + QLatin1Char(' ') + message.what(); }
};

// Builds one notification whose syntax is the value code; the code, not the QVariant type, picks
// the SNMP type, e.g. code 0 with 5 arrives as INTEGER: 5 and code 7 with 7u as Counter32: 7.
TrapNotification binding(const QString& oid, const QVariant& value, int code)
{
    TrapNotification notification;
    notification.oid = oid;
    notification.value = value;
    notification.syntax = code;
    return notification;
}

// Renders a binding the way snmptrapd prints numeric OIDs: a leading dot, the OID, " = ", then the
// typed value, so ("1.2", "INTEGER: 5") gives ".1.2 = INTEGER: 5".
QString bindingText(const QString& oid, const QString& value)
{
    return QLatin1Char('.') + oid + QStringLiteral(" = ") + value;
}

} // namespace

class TestTarvexSnmpAgentx : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void instanceAndRelease();
    void notifierIsKnownToMetaObjectCast();
    void defaultCommunitiesOnTheWire();
    void storedCommunitiesOnTheWire();
    void everyValueCodeReachesTrapReceiver();
    void trapOidFollowsFirstBinding();
    void nothingIsSentWhileStopped();
    void onlyIpv4DestinationsReceive();
    void sendTrapsFromAnotherThread();

private:
    bool startAgent(TarvexSnmpAgentx& agent, const QString& read, const QString& write, quint16 trapPort = 0);
    SnmpToolRunner::Result tool(const QString& program, const QString& community, const QStringList& tail);

    // Runs the net-snmp command line tools and supplies the scratch folder, the free ports and the
    // trap receivers' tools.
    SnmpToolRunner m_tools;
    CollectingSaver* m_saver = nullptr;
    // Port the last successful start bound; tool() sends every request there.
    quint16 m_port = 0;
};

void TestTarvexSnmpAgentx::initTestCase()
{
    // Every test needs the command line tools, so the whole run stops here when they are missing.
    QVERIFY(m_tools.isValid());
    // The agent's start-up switches the byte order of packed values to most significant first.
    DataConverter::setSwapBytes();
    // Parented to the test object, so it lives for the whole run and is never removed from the log
    // system.
    m_saver = new CollectingSaver(this);
    LogSystem::instance()->addSaver(QStringLiteral("test"), m_saver);
}

void TestTarvexSnmpAgentx::cleanup()
{
    // Drops the stored secrets file after each test, so the tests that follow read the default
    // communities again.
    Secrets::setStorageName(QString());
}

bool TestTarvexSnmpAgentx::startAgent(TarvexSnmpAgentx& agent, const QString& read, const QString& write,
                                      quint16 trapPort)
{
    agent.setStateFolder(m_tools.folder() + QStringLiteral("/agent"));
    // Destinations are set before start, so the cold start notification already has somewhere to
    // go.
    if (trapPort) {
        agent.setTrapPort(trapPort);
        agent.updateTrapAddresses({QStringLiteral("127.0.0.1")});
    }
    // A port reported free can be taken before the agent binds it, so up to five ports are tried;
    // each attempt builds its own fresh leaf list.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = SnmpToolRunner::freeUdpPort();
        QList<SnmpMibEntry*> entries;
        // ReadWrite with value 5, so a get reads INTEGER: 5 and a set with the write community can
        // succeed.
        entries << new SnmpMibLeaf(SnmpOid::fromString(kLeaf), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(5));
        if (agent.start(QHostAddress::LocalHost, m_port, APPLICATION_NAME, QStringLiteral("2.2.0"), PRODUCT_OID,
                        entries, 5, read, write))
            return true;
    }
    return false;
}

SnmpToolRunner::Result TestTarvexSnmpAgentx::tool(const QString& program, const QString& community,
                                                  const QStringList& tail)
{
    // -t 1 -r 0 gives one second and no retry, so a request the agent drops shows quickly as
    // Timeout; -On keeps OIDs numeric for exact matching.
    QStringList arguments = {QStringLiteral("-v2c"), QStringLiteral("-c"), community, QStringLiteral("-On"),
                             QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("0"),
                             QStringLiteral("127.0.0.1:") + QString::number(m_port)};
    // The tail follows the address: the OID, and for snmpset also the type letter and the value.
    return m_tools.run(program, arguments + tail);
}

// The instance is a singleton until release; QTRY_VERIFY turns the event loop, so a deletion that
// release defers still counts, and instance() afterwards must hand out a live object again.
void TestTarvexSnmpAgentx::instanceAndRelease()
{
    TarvexSnmpAgentx* first = TarvexSnmpAgentx::instance();
    QVERIFY(first);
    QCOMPARE(TarvexSnmpAgentx::instance(), first);
    QVERIFY(!first->isStarted());
    QPointer<TarvexSnmpAgentx> guard(first);
    TarvexSnmpAgentx::release();
    QTRY_VERIFY(guard.isNull());
    TarvexSnmpAgentx* second = TarvexSnmpAgentx::instance();
    QVERIFY(second);
    QPointer<TarvexSnmpAgentx> secondGuard(second);
    TarvexSnmpAgentx::release();
    QTRY_VERIFY(secondGuard.isNull());
}

void TestTarvexSnmpAgentx::notifierIsKnownToMetaObjectCast()
{
    TarvexSnmpAgentx agent;
    QObject* object = &agent;
    // qobject_cast to an interface only succeeds when the interface is declared to the meta-object
    // system; comparing with static_cast also checks that the pointer is adjusted to the right
    // base.
    QCOMPARE(qobject_cast<ITrapNotifier*>(object), static_cast<ITrapNotifier*>(&agent));
    QVERIFY(qobject_cast<TarvexSnmpAgentx*>(object));
    QVERIFY(object->inherits("TarvexSnmpAgentx"));
}

// Without a secrets storage the communities fall back to public and private; the read one may only
// get, the write one may get and set, and any other gets no answer.
void TestTarvexSnmpAgentx::defaultCommunitiesOnTheWire()
{
    QCOMPARE(TarvexSnmpAgentx::readCommunity(), QStringLiteral("public"));
    QCOMPARE(TarvexSnmpAgentx::writeCommunity(), QStringLiteral("private"));
    TarvexSnmpAgentx agent;
    QVERIFY(startAgent(agent, TarvexSnmpAgentx::readCommunity(), TarvexSnmpAgentx::writeCommunity()));

    SnmpToolRunner::Result result = tool(QStringLiteral("snmpget"), QStringLiteral("public"), {kLeaf});
    QVERIFY2(result.out.contains(QStringLiteral("INTEGER: 5")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpget"), QStringLiteral("private"), {kLeaf});
    QVERIFY2(result.out.contains(QStringLiteral("INTEGER: 5")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpget"), QStringLiteral("secret"), {kLeaf});
    // An unknown community is dropped silently, so the tool can only time out after its one
    // second.
    QVERIFY2(result.all().contains(QStringLiteral("Timeout")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpset"), QStringLiteral("public"), {kLeaf, QStringLiteral("i"), QStringLiteral("6")});
    // A set under the read community does get an answer, but an error one, which snmpset reports
    // with a Reason line and a nonzero exit code.
    QVERIFY2(result.exitCode != 0 && result.all().contains(QStringLiteral("Reason")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpset"), QStringLiteral("private"), {kLeaf, QStringLiteral("i"), QStringLiteral("6")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));

    // A stop releases the port at once: the same port serves again.
    const quint16 port = m_port;
    // Restarting on the old port with a ReadOnly leaf of value 9 shows both that the port was
    // freed and that the new entry list replaced the old one.
    agent.stop();
    QList<SnmpMibEntry*> entries;
    entries << new SnmpMibLeaf(SnmpOid::fromString(kLeaf), SnmpMibLeaf::ReadOnly, SnmpValue::integer32(9));
    QVERIFY(agent.start(QHostAddress::LocalHost, port, APPLICATION_NAME, QStringLiteral("2.2.0"), PRODUCT_OID, entries,
                        5, TarvexSnmpAgentx::readCommunity(), TarvexSnmpAgentx::writeCommunity()));
    result = tool(QStringLiteral("snmpget"), QStringLiteral("public"), {kLeaf});
    QVERIFY2(result.out.contains(QStringLiteral("INTEGER: 9")), qPrintable(result.all()));
    agent.stop();
}

// Stored communities replace the defaults on the wire: public and private now time out, and a set
// under the stored read community fails.
void TestTarvexSnmpAgentx::storedCommunitiesOnTheWire()
{
    const QString read = QStringLiteral("quietread");
    const QString write = QStringLiteral("quietwrite");
    const QString storage = m_tools.folder() + QStringLiteral("/secrets.xml");
    SettingsGlobal* store = SettingsGlobal::instance();
    // The order matters: the file is loaded and both values written before Secrets is pointed at
    // it, so readCommunity and writeCommunity already return the stored texts.
    store->load(storage);
    store->setValue(read, Secrets::SNMP_READ_COMMUNITY, Secrets::BRANCH, storage);
    store->setValue(write, Secrets::SNMP_WRITE_COMMUNITY, Secrets::BRANCH, storage);
    Secrets::setStorageName(storage);
    QCOMPARE(TarvexSnmpAgentx::readCommunity(), read);
    QCOMPARE(TarvexSnmpAgentx::writeCommunity(), write);

    m_saver->lines.clear();
    TarvexSnmpAgentx agent;
    QVERIFY(startAgent(agent, TarvexSnmpAgentx::readCommunity(), TarvexSnmpAgentx::writeCommunity()));
    SnmpToolRunner::Result result = tool(QStringLiteral("snmpget"), read, {kLeaf});
    QVERIFY2(result.out.contains(QStringLiteral("INTEGER: 5")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpget"), QStringLiteral("public"), {kLeaf});
    QVERIFY2(result.all().contains(QStringLiteral("Timeout")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpset"), read, {kLeaf, QStringLiteral("i"), QStringLiteral("6")});
    QVERIFY2(result.exitCode != 0, qPrintable(result.all()));
    result = tool(QStringLiteral("snmpset"), QStringLiteral("private"), {kLeaf, QStringLiteral("i"), QStringLiteral("6")});
    QVERIFY2(result.all().contains(QStringLiteral("Timeout")), qPrintable(result.all()));
    result = tool(QStringLiteral("snmpset"), write, {kLeaf, QStringLiteral("i"), QStringLiteral("6")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.all()));
    agent.stop();

    // The communities never reach a log record.
    QTest::qWait(100);
    for (const QString& line : m_saver->lines) {
        QVERIFY2(!line.contains(read), qPrintable(line));
        QVERIFY2(!line.contains(write), qPrintable(line));
    }
    // Unloads the file from the settings; cleanup then clears the storage name.
    store->unload(storage);
}

void TestTarvexSnmpAgentx::everyValueCodeReachesTrapReceiver()
{
    TrapReceiver receiver(m_tools);
    QVERIFY(receiver.start());
    TarvexSnmpAgentx agent;
    QVERIFY(startAgent(agent, QStringLiteral("public"), QStringLiteral("private"), receiver.port()));
    // The cold start has to be the first line the receiver logs, carrying snmpTrapOID.0 =
    // coldStart, before any other trap is sent.
    agent.sendColdStartNotification();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), 1, 20000);
    QVERIFY2(receiver.lines().at(0).contains(QStringLiteral(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.1")),
             qPrintable(receiver.lines().at(0)));

    auto at = [](int n) { return kValues + QLatin1Char('.') + QString::number(n); };
    QList<TrapNotification> list;
    // One binding per value code: code 1 with an embedded NUL is cut at "abc", code 2 with a
    // non-Latin letter arrives as its UTF-8 bytes D0 9F, code 11 with 2^32+5 gives Counter64
    // 4294967301, and code 16 with 1.0 gives the IEEE single bytes 3F 80 00 00. Codes 13, 14, 15
    // and 17, text under code 0, and an invalid value all give NULL, and the empty OID is left
    // out.
    list << binding(PARAMETER_TRAP_OID, QStringLiteral("01.02.2026 10:00:00|5"), 2)
         << binding(at(0), 5, 0) << binding(at(1), QString::fromUtf8("abc\0def", 7), 1)
         << binding(at(2), QString(QChar(0x041F)), 2) << binding(at(3), QStringLiteral("x"), 3)
         << binding(at(4), QStringLiteral("1.3.6.1.4.1"), 4) << binding(at(5), -3, 5)
         << binding(at(6), QStringLiteral("10.1.2.3"), 6) << binding(at(7), 7u, 7) << binding(at(8), 8u, 8)
         << binding(at(9), 9u, 9) << binding(at(10), QByteArray("\x01\x02", 2), 10)
         << binding(at(11), (quint64(1) << 32) + 5, 11) << binding(at(12), 12u, 12) << binding(at(13), 1, 13)
         << binding(at(14), 1, 14) << binding(at(15), 1, 15) << binding(at(16), 1.0, 16)
         << binding(at(17), 1, 17) << binding(at(18), QStringLiteral("not a number"), 0)
         << binding(QString(), 1, 0) << binding(at(19), QVariant(), 0);
    // One sendTraps call makes one notification, so the receiver's line count goes from 1 to 2.
    agent.sendTraps(list);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), 2, 20000);
    const QString line = receiver.lines().at(1);
    // snmpTrapOID.0 takes the OID of the first binding, here PARAMETER_TRAP_OID, and the bindings
    // then follow in list order.
    const QStringList expected = {
        bindingText(QStringLiteral("1.3.6.1.6.3.1.1.4.1.0"), QStringLiteral("OID: .") + PARAMETER_TRAP_OID),
        bindingText(PARAMETER_TRAP_OID, QStringLiteral("STRING: \"01.02.2026 10:00:00|5\"")),
        bindingText(at(0), QStringLiteral("INTEGER: 5")),
        bindingText(at(1), QStringLiteral("STRING: \"abc\"")),
        bindingText(at(2), QStringLiteral("Hex-STRING: D0 9F")),
        bindingText(at(3), QStringLiteral("NULL")),
        bindingText(at(4), QStringLiteral("OID: .1.3.6.1.4.1")),
        bindingText(at(5), QStringLiteral("INTEGER: -3")),
        bindingText(at(6), QStringLiteral("IpAddress: 10.1.2.3")),
        bindingText(at(7), QStringLiteral("Counter32: 7")),
        bindingText(at(8), QStringLiteral("Gauge32: 8")),
        bindingText(at(9), QStringLiteral("Timeticks: (9) 0:00:00.09")),
        bindingText(at(10), QStringLiteral("OPAQUE: 01 02")),
        bindingText(at(11), QStringLiteral("Counter64: 4294967301")),
        bindingText(at(12), QStringLiteral("Gauge32: 12")),
        bindingText(at(13), QStringLiteral("NULL")),
        bindingText(at(14), QStringLiteral("NULL")),
        bindingText(at(15), QStringLiteral("NULL")),
        bindingText(at(16), QStringLiteral("OPAQUE: 3F 80 00 00")),
        bindingText(at(17), QStringLiteral("NULL")),
        bindingText(at(18), QStringLiteral("NULL")),
        bindingText(at(19), QStringLiteral("NULL")),
    };
    // snmptrapd separates bindings with tabs; SkipEmptyParts drops the empty pieces that adjacent
    // tabs leave.
    const QStringList received = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    // sysUpTime.0 first, then the rest in order; the binding without an OID is left out.
    QVERIFY2(received.at(0).startsWith(QStringLiteral(".1.3.6.1.2.1.1.3.0 = Timeticks: ")), qPrintable(line));
    QStringList rest = received.mid(1);
    // Trimming removes trailing spaces and the line end, so each entry compares exactly against
    // bindingText.
    for (QString& text : rest)
        text = text.trimmed();
    QCOMPARE(rest, expected);
    agent.stop();
}

// The trap OID follows the first binding: STATION_TRAP_OID first gives a station trap, while a
// cell under DYNAMIC_OID, any other first OID and even an empty list all give PARAMETER_TRAP_OID.
void TestTarvexSnmpAgentx::trapOidFollowsFirstBinding()
{
    TrapReceiver receiver(m_tools);
    QVERIFY(receiver.start());
    TarvexSnmpAgentx agent;
    QVERIFY(startAgent(agent, QStringLiteral("public"), QStringLiteral("private"), receiver.port()));
    const QString cell = DYNAMIC_OID + QStringLiteral(".1.7.1.2.3.2.5.0");
    agent.sendTraps({binding(STATION_TRAP_OID, QStringLiteral("01.02.2026 10:00:00|5|1"), 2)});
    agent.sendTraps({binding(cell, QStringLiteral("text"), 2)});
    agent.sendTraps({binding(kValues + QStringLiteral(".1"), 1, 0), binding(STATION_TRAP_OID, 1, 0)});
    // An empty list is still sent, so four calls have to give four lines.
    agent.sendTraps({});
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), 4, 20000);
    const QString trapOid = QStringLiteral(".1.3.6.1.6.3.1.1.4.1.0 = OID: .");
    const QStringList lines = receiver.lines();
    // The trailing tab makes the check match the whole OID and not just a prefix of a longer one.
    QVERIFY2(lines.at(0).contains(trapOid + STATION_TRAP_OID + QLatin1Char('\t')), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(trapOid + PARAMETER_TRAP_OID + QLatin1Char('\t')), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(bindingText(cell, QStringLiteral("STRING: \"text\""))), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).contains(trapOid + PARAMETER_TRAP_OID + QLatin1Char('\t')), qPrintable(lines.at(2)));
    // No tab is required here, because the empty call adds no binding after the trap OID.
    QVERIFY2(lines.at(3).contains(trapOid + PARAMETER_TRAP_OID), qPrintable(lines.at(3)));
    agent.stop();
}

// Traps are sent only between start and stop: destinations set before start do not help, and a
// trap after stop does not arrive either.
void TestTarvexSnmpAgentx::nothingIsSentWhileStopped()
{
    TrapReceiver receiver(m_tools);
    QVERIFY(receiver.start());
    TarvexSnmpAgentx agent;
    agent.setTrapPort(receiver.port());
    agent.updateTrapAddresses({QStringLiteral("127.0.0.1")});
    agent.sendTraps({binding(STATION_TRAP_OID, QStringLiteral("before start"), 2)});
    QVERIFY(startAgent(agent, QStringLiteral("public"), QStringLiteral("private"), receiver.port()));
    agent.sendTraps({binding(STATION_TRAP_OID, QStringLiteral("marker"), 2)});
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), 1, 20000);
    agent.stop();
    agent.sendTraps({binding(STATION_TRAP_OID, QStringLiteral("after stop"), 2)});
    // Gives a trap that arrives late enough time to show up before the count is checked.
    QTest::qWait(500);
    const QStringList lines = receiver.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).contains(QStringLiteral("marker")), qPrintable(lines.at(0)));
}

void TestTarvexSnmpAgentx::onlyIpv4DestinationsReceive()
{
    // A second runner gives the bystander its own tools and folder, independent of the main
    // receiver's.
    SnmpToolRunner otherTools;
    TrapReceiver receiver(m_tools);
    TrapReceiver bystander(otherTools);
    QVERIFY(receiver.start());
    QVERIFY(bystander.start());
    TarvexSnmpAgentx agent;
    QVERIFY(startAgent(agent, QStringLiteral("public"), QStringLiteral("private"), receiver.port()));
    const QString other = QString::number(bystander.port());
    // Texts that the library would read as transport specifiers must not reach the bystander.
    agent.updateTrapAddresses({QString(), QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1:") + other,
                               QStringLiteral("udp:127.0.0.1:") + other, QStringLiteral("tcp:127.0.0.1:") + other,
                               QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
    agent.sendTraps({binding(STATION_TRAP_OID, QStringLiteral("once"), 2)});
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), 1, 20000);
    // The wait after the first arrival lets any duplicate show up before the count is checked
    // again.
    QTest::qWait(500);
    QCOMPARE(receiver.lines().size(), 1);
    QVERIFY(bystander.lines().isEmpty());
    agent.stop();
}

// Five sendTraps calls from another thread still each reach the receiver; only presence is
// checked, not order.
void TestTarvexSnmpAgentx::sendTrapsFromAnotherThread()
{
    TrapReceiver receiver(m_tools);
    QVERIFY(receiver.start());
    TarvexSnmpAgentx agent;
    QVERIFY(startAgent(agent, QStringLiteral("public"), QStringLiteral("private"), receiver.port()));
    // The trap strategies run in the map manager's thread.
    QThread* thread = QThread::create([&agent] {
        for (int i = 0; i < 5; ++i) {
            QList<TrapNotification> list;
            list << binding(STATION_TRAP_OID, QStringLiteral("from worker ") + QString::number(i), 2);
            agent.sendTraps(list);
        }
    });
    thread->start();
    // Waits up to ten seconds for the worker to finish before deleting the thread object.
    QVERIFY(thread->wait(10000));
    delete thread;
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines().size(), 5, 20000);
    for (int i = 0; i < 5; ++i)
        QVERIFY2(receiver.lines().join(QLatin1Char('\n')).contains(QStringLiteral("from worker ") + QString::number(i)),
                 qPrintable(receiver.lines().join(QLatin1Char('\n'))));
    agent.stop();
}

// Needs no GUI; the QTRY checks turn the core event loop.
QTEST_GUILESS_MAIN(TestTarvexSnmpAgentx)
#include "tst_tarvexsnmpagentx.moc"
