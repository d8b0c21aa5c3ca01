// End-to-end tests of the SNMP layer with net-snmp's own command-line tools and snmptrapd.
#include "foundation/logsystem.h"
#include "foundation/message.h"
#include "snmp/snmpagent.h"
#include "stubmib.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Result of one tool run: exit code (-1 if the process did not exit normally), both output streams
// and the elapsed milliseconds.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

// Binding port 0 lets the system choose an unused UDP port. The socket closes on return and leaves
// the number free for the agent or the trap receiver.
quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

// Builds the numeric OID text the tools print with -On: a leading dot, base(), then the suffix.
QString oidText(const QString& suffix)
{
    return QLatin1Char('.') + stubmib::base().toString() + suffix;
}

} // namespace

// One agent is started for the whole class on a free port, and the slots run against it in order.
// A slot that stops the agent starts it again before it ends, except stopAndStartOnTheSamePort,
// whose own checks restart it.
class TstSnmpAgent : public QObject
{
    Q_OBJECT

private:
    // Holds the agent's state, the tool settings paths and the trap receiver's files; it is
    // removed when the test object is destroyed.
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    SnmpAgent* m_agent = nullptr;
    // Log messages arrive through a direct connection in whatever thread emits them, so m_log is
    // guarded by this mutex.
    QMutex m_logLock;
    QStringList m_log;

    // Points the tools' persistent, config and MIB directories at the temporary folder and empties
    // MIBS. This keeps local configuration and MIB files out of the runs, so output stays numeric.
    QProcessEnvironment toolEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SNMP_PERSISTENT_DIR", m_dir.path());
        env.insert("SNMPCONFPATH", m_dir.path());
        env.insert("MIBDIRS", m_dir.path());
        env.insert("MIBS", "");
        return env;
    }

    // Runs one tool against the agent with v2c, numeric OIDs, the given timeout and no retries. A
    // request that gets no answer therefore fails after about timeoutSec seconds.
    Run tool(const QString& program, const QString& community, const QStringList& args, int timeoutSec = 1)
    {
        QStringList all{"-v2c", "-c", community, "-On", "-t", QString::number(timeoutSec), "-r", "0",
                        QStringLiteral("127.0.0.1:%1").arg(m_port)};
        all += args;
        QProcess p;
        p.setProcessEnvironment(toolEnv());
        QElapsedTimer t;
        t.start();
        p.start(program, all);
        Run r;
        // A tool still running after 30 s is killed, which gives a crash exit status and so an
        // exit code of -1.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
        r.ms = t.elapsed();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Returns a copy, so callers can scan it while new messages keep arriving.
    QStringList logLines()
    {
        QMutexLocker lock(&m_logLock);
        return m_log;
    }

    bool startAgent()
    {
        return m_agent->start(QHostAddress("127.0.0.1"), m_port, "KAVRIX+", "2.2.0", stubmib::base().toString(),
                              stubmib::build(2000, 50), 5, "public", "private");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The hook is connected before the agent starts, so records written during start are
        // caught as well.
        connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
                [this](const Message& m) {
                    QMutexLocker lock(&m_logLock);
                    m_log << m.who() + QLatin1String(": ") + m.what();
                },
                Qt::DirectConnection);
        m_port = freeUdpPort();
        m_agent = new SnmpAgent;
        // The state folder lives in the temporary directory, so each run starts without stored
        // state.
        m_agent->setStateFolder(m_dir.filePath("state"));
        QVERIFY(startAgent());
        QVERIFY(m_agent->isStarted());
    }

    void cleanupTestCase()
    {
        // After the agent is deleted, any collected line containing "Connection from" fails the
        // test, whichever slot caused it.
        delete m_agent;
        m_agent = nullptr;
        const QStringList lines = logLines();
        for (const QString& l : lines)
            QVERIFY2(!l.contains("Connection from"), qPrintable(l));
    }

    void get_data()
    {
        // Each row is a numeric OID and the text the tool must print right after "OID = ".
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Integer32") << oidText(".1.1.7.0") << "INTEGER: 7";
        QTest::newRow("OCTET STRING") << oidText(".1.3.1.2.1.0") << "STRING: \"source\"";
        QTest::newRow("IpAddress") << oidText(".1.1.1.0") << "IpAddress: 10.0.0.1";
        // Column 1 of row 5 in the per-request table: the GET itself creates row 5, which still
        // holds its initial text.
        QTest::newRow("table cell") << oidText(".1.3.1.1.5.0") << "STRING: \"0.0.0.0\"";
        QTest::newRow("scalar under the table") << oidText(".1.3.1.3.0") << "INTEGER: 0";
        // The system rows come from start's arguments: the description is the name and version
        // joined by a space, and the object ID is base().
        QTest::newRow("sysDescr") << ".1.3.6.1.2.1.1.1.0" << "STRING: \"KAVRIX+ 2.2.0\"";
        QTest::newRow("sysObjectID") << ".1.3.6.1.2.1.1.2.0" << "OID: " + oidText("");
        QTest::newRow("Opaque, raw bytes") << oidText(".5.1.0") << "OPAQUE: 3F 80 00 00";
        QTest::newRow("Counter64") << oidText(".5.2.0") << "Counter64: 4294967301";
        QTest::newRow("Gauge32") << oidText(".5.3.0") << "Gauge32: 4000000000";
        QTest::newRow("TimeTicks") << oidText(".5.4.0") << "Timeticks: (12345)";
        QTest::newRow("OID") << oidText(".5.5.0") << "OID: " + oidText("");
        // A leaf built with an empty SnmpValue answers No Such Instance.
        QTest::newRow("no value") << oidText(".5.6.0") << "No Such Instance";
        // 11 is outside the rows 1..10 that PerRequestTable accepts, so no row is made.
        QTest::newRow("no row 11") << oidText(".1.3.1.1.11.0") << "No Such Instance";
        // An OID under no object gives No Such Object, unlike the missing-instance rows above.
        QTest::newRow("no object") << oidText(".1.1.99.0") << "No Such Object";
    }

    void get()
    {
        QFETCH(QString, oid);
        QFETCH(QString, expected);
        const Run r = tool("snmpget", "public", {oid});
        QCOMPARE(r.exitCode, 0);
        // The check covers the OID, the type and the value; on failure both streams are printed.
        QVERIFY2(r.out.startsWith(oid + " = " + expected), qPrintable(r.out + r.err));
    }

    void getWithWriteCommunity()
    {
        // The write community can read as well.
        const Run r = tool("snmpget", "private", {oidText(".1.1.7.0")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("INTEGER: 7"), qPrintable(r.out + r.err));
    }

    void getNext_data()
    {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("expected");
        // The next object after .1.1.4.0 is .1.1.6.0, because nothing is registered between them.
        QTest::newRow("scalar to scalar") << oidText(".1.1.4.0") << oidText(".1.1.6.0") + " = STRING: \"np\"";
        // The table makes its row from the requested OID's last arc.
        QTest::newRow("table OID") << oidText(".1.3.1") << oidText(".1.3.1.1.1.0") + " = STRING: \"0.0.0.0\"";
        // From row 1's cell the next object is the scalar after the table, so the table holds only
        // the row this request made.
        QTest::newRow("after the only row") << oidText(".1.3.1.1.1.0") << oidText(".1.3.1.2.1.0") + " = STRING: \"source\"";
        // Nothing is registered at .9 itself, so getnext enters the large table at column 1, row
        // 1.
        QTest::newRow("into the big table") << oidText(".9") << oidText(".9.1.1.1") + " = INTEGER: 1";
    }

    void getNext()
    {
        QFETCH(QString, oid);
        QFETCH(QString, expected);
        const Run r = tool("snmpgetnext", "public", {oid});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(expected), qPrintable(r.out + r.err));
    }

    void walk()
    {
        // A walk of .1.1 must return exactly the four scalars, in OID order. Only the read-only
        // one's value is checked.
        const Run r = tool("snmpwalk", "public", {oidText(".1.1")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.at(0).startsWith(oidText(".1.1.1.0") + " = IpAddress: "));
        QVERIFY(lines.at(1).startsWith(oidText(".1.1.4.0") + " = INTEGER: "));
        QVERIFY(lines.at(2).startsWith(oidText(".1.1.6.0") + " = STRING: "));
        QVERIFY(lines.at(3).startsWith(oidText(".1.1.7.0") + " = INTEGER: 7"));
    }

    void walkPassesOverInstancesWithoutValue()
    {
        // Of the six objects under .5, the one without a value is skipped, so the walk prints five
        // lines ending with .5.5.0.
        const Run r = tool("snmpwalk", "public", {oidText(".5")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(4).startsWith(oidText(".5.5.0")));
    }

    void bulkGet()
    {
        // One non-repeater and one repeater with three repetitions.
        const Run r = tool("snmpbulkget", "public", {"-Cn1", "-Cr3", ".1.3.6.1.2.1.1.1.0", oidText(".1.1.4.0")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.trimmed().split('\n');
        // The non-repeater gives the object after sysDescr. The three repetitions starting after
        // .1.1.4.0 give .1.1.6.0, .1.1.7.0 and then a table cell: four lines in all.
        QCOMPARE(lines.size(), 4);
        // The object after sysDescr.0 is sysObjectID.0.
        QVERIFY(lines.at(0).startsWith(".1.3.6.1.2.1.1.2.0 = OID: "));
        QVERIFY(lines.at(1).startsWith(oidText(".1.1.6.0") + " = STRING: "));
        QVERIFY(lines.at(2).startsWith(oidText(".1.1.7.0") + " = INTEGER: 7"));
        // The table's row comes from this repetition's own OID (last arc 7).
        QVERIFY(lines.at(3).startsWith(oidText(".1.3.1.1.7.0") + " = STRING: "));
    }

    void bulkWalk()
    {
        const Run r = tool("snmpbulkwalk", "public", {oidText(".9.1")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.trimmed().split('\n');
        // The first 50 lines must be rows 1..50 in order, each holding its own number. Any lines
        // after them come from objects past the table.
        QVERIFY2(lines.size() >= 50, qPrintable(r.out));
        for (int n = 1; n <= 50; ++n)
            QCOMPARE(lines.at(n - 1), oidText(".9.1.1.%1").arg(n) + QStringLiteral(" = INTEGER: %1").arg(n));
    }

    void setAndGetBack_data()
    {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // The type letters are snmpset's: i integer, s string, a IP address, u unsigned, F float.
        QTest::newRow("Integer32") << oidText(".1.1.4.0") << "i" << "1161" << "INTEGER: 1161";
        QTest::newRow("OCTET STRING") << oidText(".1.1.6.0") << "s" << "rs485" << "STRING: \"rs485\"";
        QTest::newRow("IpAddress") << oidText(".1.1.1.0") << "a" << "192.168.5.7" << "IpAddress: 192.168.5.7";
        // The SET makes row 3 and stores the text through PerRequestCell, and the later GET reads
        // it back.
        QTest::newRow("table cell") << oidText(".1.3.1.1.3.0") << "s" << "10.1.1.3" << "STRING: \"10.1.1.3\"";
        QTest::newRow("Gauge32") << oidText(".5.3.0") << "u" << "7" << "Gauge32: 7";
        // The float travels inside Opaque, and the GET must show the same float back.
        QTest::newRow("Opaque float of a manager comes back unchanged") << oidText(".5.1.0") << "F" << "1.5"
                                                             << "Opaque: Float: 1.500000";
    }

    void setAndGetBack()
    {
        QFETCH(QString, oid);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Both the SET reply and a separate GET must show the new value.
        Run r = tool("snmpset", "private", {oid, type, value});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(oid + " = " + expected), qPrintable(r.out + r.err));
        r = tool("snmpget", "public", {oid});
        QVERIFY2(r.out.startsWith(oid + " = " + expected), qPrintable(r.out + r.err));
    }

    void setRefused_data()
    {
        QTest::addColumn<QString>("community");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        // Each row names the reason snmpset must print. The read community may not write.
        QTest::newRow("read community") << "public" << QStringList{oidText(".1.1.4.0"), "i", "5"} << "noAccess";
        QTest::newRow("wrong type") << "private" << QStringList{oidText(".1.1.4.0"), "s", "5"} << "wrongType";
        QTest::newRow("wrong type in a table") << "private" << QStringList{oidText(".1.3.1.1.2.0"), "i", "5"}
                                               << "wrongType";
        QTest::newRow("read-only") << "private" << QStringList{oidText(".1.1.7.0"), "i", "5"} << "notWritable";
        // A missing object is refused as notWritable, and a missing table row as noCreation.
        QTest::newRow("no object") << "private" << QStringList{oidText(".1.1.99.0"), "i", "5"} << "notWritable";
        QTest::newRow("no row") << "private" << QStringList{oidText(".1.3.1.1.11.0"), "s", "x"} << "noCreation";
        // One bad binding stops the whole PDU: the good one is not committed either.
        QTest::newRow("second binding") << "private"
                                        << QStringList{oidText(".1.1.4.0"), "i", "3", oidText(".1.1.6.0"), "i", "3"}
                                        << "wrongType";
    }

    void setRefused()
    {
        QFETCH(QString, community);
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const int before = stubmib::CountingLeaf::commits.loadAcquire();
        const Run r = tool("snmpset", community, args);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains("Reason: " + reason), qPrintable(r.err));
        // The commit counter must not move: a refused SET commits nothing.
        QCOMPARE(stubmib::CountingLeaf::commits.loadAcquire(), before);
    }

    void wrongCommunityGetsNoAnswer_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("get") << "snmpget" << QStringList{oidText(".1.1.7.0")};
        QTest::newRow("set") << "snmpset" << QStringList{oidText(".1.1.4.0"), "i", "5"};
        QTest::newRow("walk") << "snmpwalk" << QStringList{oidText(".1.1")};
    }

    void wrongCommunityGetsNoAnswer()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const int before = stubmib::CountingLeaf::commits.loadAcquire();
        // An unknown community gets no reply at all, so each tool times out after one second and
        // nothing is committed.
        const Run r = tool(program, "secret", args);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains("Timeout"), qPrintable(r.err));
        QCOMPARE(stubmib::CountingLeaf::commits.loadAcquire(), before);
    }

    void snmpV3GetsNoAnswer()
    {
        QProcess p;
        p.setProcessEnvironment(toolEnv());
        p.start("snmpget", {"-v3", "-l", "noAuthNoPriv", "-u", "public", "-On", "-t", "1", "-r", "0",
                            QStringLiteral("127.0.0.1:%1").arg(m_port), oidText(".1.1.7.0")});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitCode() != 0);
        // A v3 request gets no answer either. Both streams are searched because only the Timeout
        // text matters, wherever the tool prints it.
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(out.contains("Timeout"), qPrintable(out));
    }

    void getAnsweredWhileSetBlocks()
    {
        QProcess set;
        set.setProcessEnvironment(toolEnv());
        QElapsedTimer setTime;
        setTime.start();
        // This SET of .2.9.0 stays in its 2000 ms commit. While it runs, a GET and a SET of other
        // objects must be answered.
        set.start("snmpset", {"-v2c", "-c", "private", "-On", "-t", "10", "-r", "0",
                              QStringLiteral("127.0.0.1:%1").arg(m_port), oidText(".2.9.0"), "i", "4"});
        // Waiting for the counter makes sure the blocking commit has begun before the other
        // requests are sent.
        QTRY_COMPARE_WITH_TIMEOUT(stubmib::BlockingLeaf::running.loadAcquire(), 1, 5000);
        // Reads of other objects, and a write of another object, are served while it runs.
        const Run get = tool("snmpget", "public", {oidText(".2.4.0")}, 5);
        QCOMPARE(get.exitCode, 0);
        QVERIFY2(get.out.contains("INTEGER: 42"), qPrintable(get.out + get.err));
        const Run other = tool("snmpset", "private", {oidText(".1.3.1.3.0"), "i", "8"}, 5);
        QCOMPARE(other.exitCode, 0);
        // Both answers came while the blocking SET was still inside its commit.
        QCOMPARE(stubmib::BlockingLeaf::running.loadAcquire(), 1);
        QVERIFY(set.waitForFinished(15000));
        QCOMPARE(set.exitCode(), 0);
        // The blocking SET still succeeds, at least 1900 ms after it was sent, close to its 2000
        // ms block.
        QVERIFY(setTime.elapsed() >= 1900);
        QVERIFY(QString::fromLocal8Bit(set.readAllStandardOutput()).contains("INTEGER: 4"));
    }

    void notifications()
    {
        const quint16 trapPort = freeUdpPort();
        QFile conf(m_dir.filePath("snmptrapd.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("disableAuthorization yes\n");
        conf.close();
        QProcess trapd;
        trapd.setProcessEnvironment(toolEnv());
        trapd.setProcessChannelMode(QProcess::MergedChannels);
        // snmptrapd runs in the foreground without its default configuration, logs to stdout with
        // numeric OIDs and no name lookups, and accepts any community because authorization is
        // off.
        trapd.start("snmptrapd", {"-f", "-C", "-c", conf.fileName(), "-Lo", "-On", "-n", "-p",
                                  m_dir.filePath("snmptrapd.pid"), QStringLiteral("udp:127.0.0.1:%1").arg(trapPort)});
        QVERIFY(trapd.waitForStarted());
        QString seen;
        auto readTrapd = [&]() {
            seen += QString::fromLocal8Bit(trapd.readAll());
            return seen;
        };
        // The version banner shows the receiver is up before anything is sent.
        QTRY_VERIFY_WITH_TIMEOUT(readTrapd().contains("NET-SNMP version"), 10000);

        m_agent->setTrapPort(trapPort);
        m_agent->updateTrapAddresses({"127.0.0.1", "", "0.0.0.0", "tcp:127.0.0.1:162", "localhost",
                                      "127.0.0.1:5000", "unix:/tmp/trap", "127.0.0.01", "127.0.0.1"});
        for (const QString& bad : QStringList{"\"\"", "\"0.0.0.0\"", "\"tcp:127.0.0.1:162\"", "\"localhost\"",
                                   "\"127.0.0.1:5000\"", "\"unix:/tmp/trap\"", "\"127.0.0.01\""}) {
            bool logged = false;
            for (const QString& l : logLines())
                logged = logged || (l.contains("SnmpAgent::updateTrapAddresses") && l.endsWith(bad));
            QVERIFY2(logged, qPrintable(bad));
        }

        m_agent->sendColdStartNotification();
        // The cold start notification must carry snmpTrapOID.0 set to coldStart, together with
        // sysUpTime.0.
        QTRY_VERIFY_WITH_TIMEOUT(readTrapd().contains(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.1"), 10000);
        QVERIFY(seen.contains(".1.3.6.1.2.1.1.3.0 = Timeticks:"));

        const SnmpOid trapOid = SnmpOid::fromString(stubmib::base().toString() + ".0.2");
        auto at = [](int n) { return SnmpOid::fromString(stubmib::base().toString() + ".7." + QString::number(n)); };
        // One binding of each value type, plus one without an OID, which notify leaves out and
        // logs.
        QList<SnmpVarBind> bindings{
            {at(1), SnmpValue::integer32(-5)},
            {at(2), SnmpValue::gauge32(4000000000u)},
            {at(3), SnmpValue::counter32(77)},
            {at(4), SnmpValue::counter64((quint64(1) << 32) + 5)},
            {at(5), SnmpValue::timeTicks(12345)},
            {at(6), SnmpValue::octetString(QByteArray("\xD0\x9F", 2))},
            {SnmpOid(), SnmpValue::integer32(1)}, // no OID: left out
            {at(7), SnmpValue::objectId(SnmpOid{1, 3, 6, 1, 4, 1, 99})},
            {at(8), SnmpValue::ipAddressFromText("10.20.30.40")},
            {at(9), SnmpValue::opaque(QByteArray("\x3F\x80\x00\x00", 4))},
            {at(10), SnmpValue::null()},
        };
        m_agent->notify(trapOid, bindings);
        const QString base = oidText(".7.");
        // The last binding arriving shows the notification has been received, so the other
        // bindings are checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(readTrapd().contains(base + "10 = NULL"), 10000);
        QVERIFY(seen.contains(".1.3.6.1.6.3.1.1.4.1.0 = OID: " + oidText(".0.2")));
        QVERIFY(seen.contains(base + "1 = INTEGER: -5"));
        QVERIFY(seen.contains(base + "2 = Gauge32: 4000000000"));
        QVERIFY(seen.contains(base + "3 = Counter32: 77"));
        QVERIFY(seen.contains(base + "4 = Counter64: 4294967301"));
        QVERIFY(seen.contains(base + "5 = Timeticks: (12345)"));
        // The receiver shows these two non-printable bytes as Hex-STRING.
        QVERIFY(seen.contains(base + "6 = Hex-STRING: D0 9F"));
        QVERIFY(seen.contains(base + "7 = OID: .1.3.6.1.4.1.99"));
        QVERIFY(seen.contains(base + "8 = IpAddress: 10.20.30.40"));
        QVERIFY2(seen.contains(base + "9 = OPAQUE: 3F 80 00 00"), qPrintable(seen));
        // The duplicated destination got one copy; the binding without OID was logged.
        QCOMPARE(seen.count(base + "1 = INTEGER: -5"), 1);
        bool logged = false;
        for (const QString& l : logLines())
            logged = logged || l.startsWith("SnmpAgent::notify: Binding without OID");
        QVERIFY(logged);

        // The array form takes the base OID as snmpTrapOID.0.
        const SnmpVarBind one(at(11), SnmpValue::integer32(11));
        m_agent->notify(&one, 1);
        QTRY_VERIFY_WITH_TIMEOUT(readTrapd().contains(base + "11 = INTEGER: 11"), 10000);
        // The OID must be followed by a newline or tab, so that a longer OID that starts with
        // base() does not match.
        QVERIFY(seen.contains(".1.3.6.1.6.3.1.1.4.1.0 = OID: " + oidText("") + "\n")
                || seen.contains(".1.3.6.1.6.3.1.1.4.1.0 = OID: " + oidText("") + "\t"));

        // Stopped: nothing is sent.
        m_agent->stop();
        // A notify after stop must show nothing at the receiver within 500 ms.
        const SnmpVarBind late(at(12), SnmpValue::integer32(12));
        m_agent->notify(trapOid, {late});
        QTest::qWait(500);
        QVERIFY(!readTrapd().contains(base + "12 ="));
        // After the restart the destination list is set again before notifying.
        QVERIFY(startAgent());
        m_agent->updateTrapAddresses({"127.0.0.1"});
        m_agent->notify(trapOid, {SnmpVarBind(at(13), SnmpValue::integer32(13))});
        QTRY_VERIFY_WITH_TIMEOUT(readTrapd().contains(base + "13 = INTEGER: 13"), 10000);

        trapd.terminate();
        trapd.waitForFinished(5000);
    }

    void testAgentProgram()
    {
        const quint16 port = freeUdpPort();
        QProcess agent;
        agent.setProcessEnvironment(toolEnv());
        // SNMP_TEST_AGENT is a path given to this test at build time. The program gets 20 rows and
        // its own state folder.
        agent.start(SNMP_TEST_AGENT, {"--port", QString::number(port), "--rows", "20", "--state", m_dir.filePath("program")});
        QVERIFY(agent.waitForStarted());
        QByteArray said;
        // Waits up to 15 s for READY, or stops waiting if the program exits early.
        QTRY_VERIFY_WITH_TIMEOUT((said += agent.readAllStandardOutput()).contains("READY")
                                     || agent.state() != QProcess::Running,
                                 15000);
        // If the program has already exited, its error output is shown.
        QVERIFY2(agent.state() == QProcess::Running, agent.readAllStandardError().constData());
        QProcess get;
        get.setProcessEnvironment(toolEnv());
        get.start("snmpbulkwalk", {"-v2c", "-c", "public", "-On", "-t", "2", "-r", "0",
                                   QStringLiteral("127.0.0.1:%1").arg(port), oidText(".9.1")});
        QVERIFY(get.waitForFinished(30000));
        // A bulk walk of the large table must find exactly its 20 rows.
        QCOMPARE(get.readAllStandardOutput().count("INTEGER:"), 20);
        agent.terminate();
        QVERIFY(agent.waitForFinished(15000));
        // terminate must end the program normally with exit code 0.
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);
    }

    void stopWaitsForRunningRequests()
    {
        // The SET of .2.9.0 holds a worker thread in the blocking commit.
        const QStringList blockingSet{"-v2c", "-c", "private", "-On", "-t", "10", "-r", "0",
                                      QStringLiteral("127.0.0.1:%1").arg(m_port), oidText(".2.9.0"), "i", "5"};
        QProcess set;
        set.setProcessEnvironment(toolEnv());
        set.start("snmpset", blockingSet);
        QTRY_COMPARE_WITH_TIMEOUT(stubmib::BlockingLeaf::running.loadAcquire(), 1, 5000);
        // stop waits for the commit already inside the blocking leaf, so when it returns running
        // is 0 and no request is counted.
        m_agent->stop();
        // The commit in progress ended before stop returned: what it uses may be let go now.
        QCOMPARE(stubmib::BlockingLeaf::running.loadAcquire(), 0);
        QCOMPARE(m_agent->runningRequests(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(set.state(), QProcess::NotRunning, 15000);

        // A request that outlives the wait is logged and still counted when stop returns.
        QVERIFY(startAgent());
        // With a wait of 0, stop returns while the commit is still running. The request is logged
        // and stays counted until it finishes.
        m_agent->setRequestWait(0);
        set.start("snmpset", blockingSet);
        QTRY_COMPARE_WITH_TIMEOUT(stubmib::BlockingLeaf::running.loadAcquire(), 1, 5000);
        m_agent->stop();
        QCOMPARE(m_agent->runningRequests(), 1);
        bool logged = false;
        for (const QString& l : logLines())
            logged = logged || l == "SnmpAgent::stop: Requests still running after the wait: 1";
        QVERIFY(logged);
        QTRY_COMPARE_WITH_TIMEOUT(m_agent->runningRequests(), 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(set.state(), QProcess::NotRunning, 15000);
        // The default wait is restored and the agent restarted for the later slots.
        m_agent->setRequestWait(SnmpAgent::DEFAULT_REQUEST_WAIT_MS);
        QVERIFY(startAgent());
    }

    void stopAndStartOnTheSamePort()
    {
        // After stop, the port gets no answers and can be bound by another socket at once.
        m_agent->stop();
        QVERIFY(!m_agent->isStarted());
        Run r = tool("snmpget", "public", {oidText(".1.1.7.0")});
        QVERIFY(r.err.contains("Timeout"));
        // The port is free again the moment stop returns.
        {
            QUdpSocket probe;
            // The probe socket closes at the end of the block so the agent can bind the port
            // again.
            QVERIFY(probe.bind(QHostAddress("127.0.0.1"), m_port));
        }
        QVERIFY(startAgent());
        QVERIFY(m_agent->isStarted());
        r = tool("snmpget", "public", {oidText(".1.1.7.0")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("INTEGER: 7"));
        // A second start while running is refused and changes nothing.
        QVERIFY(!startAgent());
        r = tool("snmpget", "public", {oidText(".1.1.7.0")});
        QCOMPARE(r.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TstSnmpAgent)
#include "tst_snmpagent.moc"
