// The dynamic MIB on the wire: an agent in this process serves the dynamic table with the real
// processors on a small station model, and net-snmp's tools (or a raw SET where they cannot say
// it) ask it over loopback UDP. This thread stands for the map manager's thread: it owns the
// model and turns its event loop while a tool waits, so writes from the request threads reach it.
#include "commands/processormanager.h"
#include "foundation/constants.h"
#include "mib/dynamicmibtable.h"
#include "model/codec/dataconverter.h"
#include "snmp/snmpagent.h"
#include "tests/commands/dynamicprocessorset.h"
#include "tests/commands/stubprocessor.h"
#include "tests/model/stationfixture.h"
#include "tests/tools/snmprawset.h"
#include "tests/tools/snmptoolrunner.h"

#include <QtTest>

#include <memory>

namespace {

// Gives the UTF-8 bytes of the text as upper-case hex pairs joined by single spaces, the form
// snmpget prints a Hex-STRING in once get() has folded its lines; for example "ab" gives "61 62",
// so non-ASCII text such as the Cyrillic station name compares byte for byte.
QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex(' ').toUpper());
}

} // namespace

class TestDynamicMibWire : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void currentValueOfEachType_data();
    void currentValueOfEachType();
    void namesReadBack_data();
    void namesReadBack();
    void badIndexAnswersResourceUnavailable();
    void setsChangeTheModelAndReadBack_data();
    void setsChangeTheModelAndReadBack();
    void floatThresholdFromOpaque();
    void refusedSetsChangeNothing_data();
    void refusedSetsChangeNothing();
    void unconvertibleValueIsWrongType();
    void getOfCurrentValueAsksTheStation();
    void setOfCurrentValueWritesToTheStation();
    void sevenByteOpaqueFloatIsRefused();
    void setOfOperationRunsIt();
    void getNextUnderTheBase();

private:
    // Runs a net-snmp tool with options shared by every request: SNMPv2c, numeric OIDs, a
    // ten-second timeout and no retries, so each request goes out once and a slow agent shows as a
    // timeout rather than as a repeated request reaching the processors twice.
    SnmpToolRunner::Result tool(const QString& program, const QStringList& arguments);
    // The answer of a GET on one line, or the tool's error text.
    QString get(const QString& oid, const QStringList& options = QStringList());
    // Sends an snmpset with the write community; the type letter and value are passed to the tool
    // as they stand.
    SnmpToolRunner::Result set(const QString& oid, const QString& type, const QString& value);

    SnmpToolRunner m_tools;
    std::unique_ptr<StationFixture> m_model;
    // Owns the processors; ProcessorManager is given only their raw pointers, so this list keeps
    // them alive until cleanupTestCase.
    QList<std::shared_ptr<CommandInterface>> m_processors;
    std::unique_ptr<SnmpAgent> m_agent;
    quint16 m_port = 0;
};

void TestDynamicMibWire::initTestCase()
{
    QVERIFY(m_tools.isValid());
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    // Byte swapping is set before the model and processors are built, so every value they convert
    // follows the same setting.
    DataConverter::setSwapBytes();
    m_model = std::make_unique<StationFixture>();
    m_processors = makeDynamicProcessors(m_model->network);
    // Each processor is registered by raw pointer while m_processors holds the owning shared
    // pointers.
    for (const auto& p : qAsConst(m_processors))
        ProcessorManager::instance()->registerProcessor(p.get());

    m_agent = std::make_unique<SnmpAgent>();
    m_agent->setStateFolder(m_tools.folder() + QStringLiteral("/agent"));
    // Each attempt takes a newly found free UDP port; the loop stops at the first start that
    // succeeds or after five tries.
    for (int attempt = 0; attempt < 5 && !m_agent->isStarted(); ++attempt) {
        m_port = SnmpToolRunner::freeUdpPort();
        // The dynamic table is created only on the first attempt; later attempts pass an empty
        // list, so a retry never creates a second table.
        const QList<SnmpMibEntry*> entries =
            attempt == 0 ? QList<SnmpMibEntry*>{new DynamicMibTable(DYNAMIC_OID)} : QList<SnmpMibEntry*>();
        m_agent->start(QHostAddress::LocalHost, m_port, QStringLiteral("KAVRIX+"), QStringLiteral("2.2.0"), PRODUCT_OID,
                       entries, 4, QStringLiteral("public"), QStringLiteral("private"));
    }
    QVERIFY(m_agent->isStarted());
}

void TestDynamicMibWire::cleanupTestCase()
{
    // The request threads end before the model and the processors they reach.
    m_agent.reset();
    m_processors.clear();
    // The model goes last because the processors were built on its network.
    m_model.reset();
}

void TestDynamicMibWire::init()
{
    // Readings asked for by an earlier test have left by now.
    QTest::qWait(20);
    m_model->manager.requests.clear();
}

SnmpToolRunner::Result TestDynamicMibWire::tool(const QString& program, const QStringList& arguments)
{
    QStringList all = {QStringLiteral("-v2c"), QStringLiteral("-On"), QStringLiteral("-t"), QStringLiteral("10"),
                       QStringLiteral("-r"), QStringLiteral("0")};
    all << arguments;
    return m_tools.run(program, all);
}

QString TestDynamicMibWire::get(const QString& oid, const QStringList& options)
{
    const SnmpToolRunner::Result result = tool(QStringLiteral("snmpget"), QStringList{QStringLiteral("-c"), QStringLiteral("public")}
                                                                              << options << QStringLiteral("127.0.0.1:%1").arg(m_port) << oid);
    // Long hex strings come in lines of 16 octets.
    return (result.exitCode == 0 ? result.out : result.all()).simplified();
}

SnmpToolRunner::Result TestDynamicMibWire::set(const QString& oid, const QString& type, const QString& value)
{
    return tool(QStringLiteral("snmpset"),
                {QStringLiteral("-c"), QStringLiteral("private"), QStringLiteral("127.0.0.1:%1").arg(m_port), oid, type, value});
}

void TestDynamicMibWire::currentValueOfEachType_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("answer");
    // Every row reads column "2", the current value, of one fixture parameter; the answer is the
    // full text snmpget prints after the type name.
    QTest::newRow("INT32 as Integer32") << int(StationFixture::Signed) << QStringLiteral("INTEGER: -48");
    QTest::newRow("UINT32 as Gauge32") << int(StationFixture::Unsigned) << QStringLiteral("Gauge32: 4000000000");
    // 21.5 as the 4 bytes of a float, most significant first.
    QTest::newRow("FLOAT as 4-byte Opaque") << int(StationFixture::Float) << QStringLiteral("OPAQUE: 41 AC 00 00");
    // The octet string is sent as its UTF-8 bytes and printed as hex because of the -Ox option
    // that currentValueOfEachType passes.
    QTest::newRow("OCTETS as UTF-8") << int(StationFixture::Octets)
                                     << QStringLiteral("Hex-STRING: ") + hex(QStringLiteral("Узел связи"));
    QTest::newRow("IPADDR as IpAddress") << int(StationFixture::IpAddress) << QStringLiteral("IpAddress: 10.1.2.3");
    // The enumerated parameter answers with its number, not with an alias name.
    QTest::newRow("aliases as the raw number") << int(StationFixture::Enumerated) << QStringLiteral("INTEGER: 1");
    QTest::newRow("untyped as its display text") << int(StationFixture::Untyped)
                                                 << QStringLiteral("Hex-STRING: ") + hex(QStringLiteral("opaque text"));
}

void TestDynamicMibWire::currentValueOfEachType()
{
    QFETCH(int, id);
    QFETCH(QString, answer);
    const QString oid = StationFixture::parameterOid(id, QStringLiteral("2"));
    // -Ox makes snmpget print octet strings as hex, so the answer never depends on how the tool
    // would render the text.
    const QString line = get(oid, {QStringLiteral("-Ox")});
    QCOMPARE(line, QLatin1Char('.') + oid + QStringLiteral(" = ") + answer);
}

void TestDynamicMibWire::namesReadBack_data()
{
    QTest::addColumn<QString>("oid");
    QTest::addColumn<QString>("name");
    // The expected names come from the fields of a freshly built fixture rather than from
    // literals; the parameter without a display name is expected to read back as "counter".
    const StationFixture names;
    QTest::newRow("block") << StationFixture::blockOid() << names.blockName;
    QTest::newRow("parameter") << StationFixture::parameterOid(StationFixture::Signed, "1") << names.signedName;
    QTest::newRow("parameter without display name") << StationFixture::parameterOid(StationFixture::Unsigned, "1")
                                                    << QStringLiteral("counter");
}

void TestDynamicMibWire::namesReadBack()
{
    QFETCH(QString, oid);
    QFETCH(QString, name);
    // Column "1" of a parameter and the block OID both answer with an OCTET STRING holding the
    // name's UTF-8 bytes.
    QCOMPARE(get(oid, {QStringLiteral("-Ox")}), QLatin1Char('.') + oid + QStringLiteral(" = Hex-STRING: ") + hex(name));
}

void TestDynamicMibWire::badIndexAnswersResourceUnavailable()
{
    // Each OID carries one index that the station model has no object for, and every one of them
    // must fail with the same error status rather than noSuchInstance.
    for (const QString& oid : {StationFixture::blockOid(300), StationFixture::parameterOid(1, "1", 0),
                               StationFixture::parameterOid(99, "2"), StationFixture::parameterOid(1, "2", 9, 6, 2)}) {
        // No -Ox is passed, since only the error text is examined.
        const QString answer = get(oid);
        QVERIFY2(answer.contains(QStringLiteral("resourceUnavailable")), qPrintable(answer));
    }
}

void TestDynamicMibWire::setsChangeTheModelAndReadBack_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("held"); // the property's text in the model
    QTest::addColumn<QString>("answer");

    // Columns 3.1 to 3.5 are the thresholds, the normal value, the control mode and the priority.
    // held is the property's text in the model after the write, and answer is what a GET of the
    // same OID then prints.
    QTest::newRow("41 lower threshold") << "3.1" << int(StationFixture::Signed) << "i" << "-55" << "minC" << "-55"
                                        << "INTEGER: -55";
    QTest::newRow("42 upper threshold") << "3.2" << int(StationFixture::Signed) << "i" << "-30" << "maxC" << "-30"
                                        << "INTEGER: -30";
    QTest::newRow("41 unsigned threshold") << "3.1" << int(StationFixture::Unsigned) << "u" << "7" << "minC" << "7"
                                           << "Gauge32: 7";
    QTest::newRow("43 normal value") << "3.3" << int(StationFixture::Enumerated) << "i" << "1" << "normal" << "1"
                                     << "INTEGER: 1";
    QTest::newRow("44 control off") << "3.4" << int(StationFixture::Signed) << "i" << "0" << "controlled" << "false"
                                    << "INTEGER: 0";
    // Any nonzero control value is held as true and reads back as 1: 7 is written, "true" is
    // stored and "INTEGER: 1" is answered.
    QTest::newRow("44 control on") << "3.4" << int(StationFixture::Signed) << "i" << "7" << "controlled" << "true"
                                   << "INTEGER: 1";
    // Priorities 1, 2, 3 and 5 are accepted; refusedSetsChangeNothing shows that 4 is refused with
    // badValue.
    for (int priority : {1, 2, 3, 5}) {
        QTest::addRow("45 priority %d", priority) << "3.5" << int(StationFixture::Signed) << "i" << QString::number(priority)
                                                  << "severity" << QString::number(priority)
                                                  << QStringLiteral("INTEGER: %1").arg(priority);
    }
}

void TestDynamicMibWire::setsChangeTheModelAndReadBack()
{
    QFETCH(QString, column);
    QFETCH(int, id);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, property);
    QFETCH(QString, held);
    QFETCH(QString, answer);
    const QString oid = StationFixture::parameterOid(id, column);
    const SnmpToolRunner::Result written = set(oid, type, value);
    QVERIFY2(written.exitCode == 0, qPrintable(written.all()));
    // The model is read through the QObject property named in the row, so the check sees the value
    // the write left on the parameter itself, not a value cached by the agent.
    QCOMPARE(m_model->parameter(id)->property(property.toLatin1().constData()).toString(), held);
    QCOMPARE(get(oid), QLatin1Char('.') + oid + QStringLiteral(" = ") + answer);
}

void TestDynamicMibWire::floatThresholdFromOpaque()
{
    const QString oid = StationFixture::parameterOid(StationFixture::Float, "3.2");
    // A raw SET is used because snmpset can only send a float as the seven-byte opaque-float
    // encoding. These four bytes are those of 42.0, as in setOfCurrentValueWritesToTheStation, and
    // a return of 0 is noError.
    QCOMPARE(snmpRawSet(m_port, QStringLiteral("private"), oid, snmpber::Opaque, QByteArray::fromHex("42280000")), 0);
    QCOMPARE(m_model->floatParameter->maxC().toDouble(), 42.0);
    // The threshold answers as the same four-byte Opaque it was written as.
    QCOMPARE(get(oid), QLatin1Char('.') + oid + QStringLiteral(" = OPAQUE: 42 28 00 00"));
}

void TestDynamicMibWire::refusedSetsChangeNothing_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("status");
    // Each row gives the error status name that snmpset must print. The refusals cover a value
    // outside the set of priorities, the wrong ASN.1 type, a column the parameter kind does not
    // have, a read-only current value, a value out of bounds and a read-only name.
    QTest::newRow("priority 4") << "3.5" << int(StationFixture::Signed) << "i" << "4" << "badValue";
    QTest::newRow("priority as text") << "3.5" << int(StationFixture::Signed) << "s" << "2" << "wrongType";
    QTest::newRow("signed threshold as Gauge32") << "3.1" << int(StationFixture::Signed) << "u" << "5" << "wrongType";
    QTest::newRow("threshold of an enumerated parameter") << "3.1" << int(StationFixture::Enumerated) << "i" << "5"
                                                          << "badValue";
    QTest::newRow("current value of a telemetry parameter") << "2" << int(StationFixture::Signed) << "i" << "5"
                                                            << "badValue";
    QTest::newRow("current value out of bounds") << "2" << int(StationFixture::Settable) << "i" << "50" << "badValue";
    QTest::newRow("parameter name") << "1" << int(StationFixture::Signed) << "s" << "new" << "badValue";
}

void TestDynamicMibWire::refusedSetsChangeNothing()
{
    QFETCH(QString, column);
    QFETCH(int, id);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, status);
    const QSharedPointer<qel_core::network::AParameter> p = m_model->parameter(id);
    // The four values that a refused SET could touch are taken as a snapshot: minimum threshold,
    // severity, display name and current value.
    const QVariantList before{p->property("minC"), p->property("severity"), p->displayName(), p->value(false)};
    const SnmpToolRunner::Result written = set(StationFixture::parameterOid(id, column), type, value);
    // snmpset reports a refused SET with a "Reason: " line followed by the status name.
    QVERIFY2(written.all().contains(QStringLiteral("Reason: ")) && written.all().contains(status), qPrintable(written.all()));
    QCOMPARE((QVariantList{p->property("minC"), p->property("severity"), p->displayName(), p->value(false)}), before);
    // The wait lets any request that was wrongly queued from the request thread arrive before the
    // list is checked for emptiness.
    QTest::qWait(50);
    QVERIFY(m_model->manager.requests.isEmpty());
}

void TestDynamicMibWire::unconvertibleValueIsWrongType()
{
    // Without an answer of command 46 a current value keeps the syntax NULL, which a NULL value
    // passes; that value cannot be handed to the command.
    StubProcessor silent(PARAMETER_FORMAT_DYNAMIC_COMMAND, false);
    silent.getAnswer = COMMAND_ERROR;
    ProcessorManager::instance()->registerProcessor(&silent);
    // A NULL value with an empty body can only be sent raw; snmpset has no type letter for it.
    const int status = snmpRawSet(m_port, QStringLiteral("private"),
                                  StationFixture::parameterOid(StationFixture::Settable, "2"), snmpber::Null, QByteArray());
    // The processor from m_processors is put back before any check, because a failing QCOMPARE
    // returns at once and would leave the stack-held stub registered after it is destroyed.
    ProcessorManager::instance()->registerProcessor(m_processors.last().get());
    // In the SNMPv2 PDU, error status 7 is wrongType.
    QCOMPARE(status, 7);
    QTest::qWait(50);
    QVERIFY(m_model->manager.requests.isEmpty());
}

void TestDynamicMibWire::getOfCurrentValueAsksTheStation()
{
    // Marking the parameter as not yet requested makes the next GET queue a reading from the
    // station, while the GET itself answers at once with the value the model already holds.
    m_model->unsignedParameter->setRequested(false);
    QVERIFY(get(StationFixture::parameterOid(StationFixture::Unsigned, "2")).endsWith("Gauge32: 4000000000"));
    // QTRY_COMPARE polls while it turns the event loop, which lets the request made on the agent's
    // thread reach the model on this thread.
    QTRY_COMPARE(m_model->manager.requests.size(), 1);
    // The reading's payload is the single byte 0x10 plus the parameter's id, sent to the fixture
    // station's network address.
    QCOMPARE(m_model->manager.requests.at(0).packet.payload(), QByteArray(1, char(0x10 + StationFixture::Unsigned)));
    QCOMPARE(int(m_model->manager.requests.at(0).packet.destinationNetworkAddress()), StationFixture::Address);
    // Unanswered, the reading stays queued: a second GET asks for no other.
    QVERIFY(get(StationFixture::parameterOid(StationFixture::Unsigned, "2")).endsWith("Gauge32: 4000000000"));
    QTest::qWait(50);
    QCOMPARE(m_model->manager.requests.size(), 1);
}

void TestDynamicMibWire::setOfCurrentValueWritesToTheStation()
{
    // The write may come with a reading of the value, in either order: looked for among the requests.
    const auto sent = [this](const QByteArray& payload) {
        for (const RecordedRequest& request : qAsConst(m_model->manager.requests)) {
            if (request.packet.payload() == payload)
                return true;
        }
        return false;
    };
    // 42.0 in the 4 bytes of a float, most significant first; written in steps of 0.5.
    QCOMPARE(snmpRawSet(m_port, QStringLiteral("private"), StationFixture::parameterOid(StationFixture::SettableFloat, "2"),
                        snmpber::Opaque, QByteArray::fromHex("42280000")),
             0);
    QTRY_VERIFY(sent(QByteArray::fromHex("3154")));
    // The integer settable parameter is written through the ordinary snmpset path as a contrast to
    // the float above.
    const SnmpToolRunner::Result written = set(StationFixture::parameterOid(StationFixture::Settable, "2"), "i", "5");
    QVERIFY2(written.exitCode == 0, qPrintable(written.all()));
    QTRY_VERIFY(sent(QByteArray::fromHex("3005")));
}

void TestDynamicMibWire::sevenByteOpaqueFloatIsRefused()
{
    // snmpset's "F" wraps the float in the 7-byte opaque-float encoding.
    const SnmpToolRunner::Result written =
        set(StationFixture::parameterOid(StationFixture::SettableFloat, "2"), QStringLiteral("F"), QStringLiteral("42"));
    // The seven-byte form is refused as badValue, not as wrongType, and no station request may
    // follow it.
    QVERIFY2(written.all().contains(QStringLiteral("badValue")), qPrintable(written.all()));
    QTest::qWait(50);
    QVERIFY(m_model->manager.requests.isEmpty());
}

void TestDynamicMibWire::setOfOperationRunsIt()
{
    // An operation's object takes an Opaque (its format is ASN1_OPAQUE); the value plays no part.
    const SnmpToolRunner::Result written =
        set(StationFixture::parameterOid(StationFixture::Operation, "2"), QStringLiteral("F"), QStringLiteral("1"));
    QVERIFY2(written.exitCode == 0, qPrintable(written.all()));
    QTRY_VERIFY(!m_model->manager.requests.isEmpty());
    // The first request is taken to be the operation's command, since init cleared the list and an
    // operation queues no reading.
    QCOMPARE(m_model->manager.requests.at(0).packet.payload(), QByteArray::fromHex("4001"));
}

void TestDynamicMibWire::getNextUnderTheBase()
{
    const QString target = QStringLiteral("127.0.0.1:%1").arg(m_port);
    const QString current = StationFixture::parameterOid(StationFixture::Signed, "2");
    // Alone, the base holds no object.
    SnmpToolRunner::Result walk = tool(QStringLiteral("snmpwalk"), {QStringLiteral("-c"), QStringLiteral("public"), target, DYNAMIC_OID});
    QVERIFY2(!walk.out.contains(DYNAMIC_OID + QLatin1Char('.')), qPrintable(walk.all()));
    // Another binding of the same request names an object: the GETNEXT of the base finds it.
    const SnmpToolRunner::Result next = tool(QStringLiteral("snmpgetnext"),
                                             {QStringLiteral("-c"), QStringLiteral("public"), target, DYNAMIC_OID, current});
    const QStringList lines = next.out.trimmed().split(QLatin1Char('\n'));
    // Exactly two result lines are expected, one for each binding, in the order the bindings were
    // sent.
    QVERIFY2(lines.size() == 2, qPrintable(next.all()));
    QCOMPARE(lines.at(0), QLatin1Char('.') + current + QStringLiteral(" = INTEGER: -48"));
    QVERIFY2(lines.at(1).contains(QStringLiteral("No more variables left in this MIB View")), qPrintable(lines.at(1)));
}

QTEST_GUILESS_MAIN(TestDynamicMibWire)
#include "tst_dynamicmibwire.moc"
