/*
 * Drives the integer, string and address MIB leaves directly, with no agent or network: a GET goes
 * through getRequest, and a SET goes through prepareSetRequest and then commitSetRequest, each on
 * a one-binding SnmpRequest. Each leaf is bound to a command id, and stub processors registered
 * under those ids with the process-wide ProcessorManager supply the values and results. The stubs
 * live for the whole run and keep their answer fields between tests, so tests set the fields they
 * rely on before using them. The checks cover how processor results map to SNMP error statuses,
 * how values convert in both directions, two threads reading one leaf at once, and cloning.
 */
#include "../commands/stubprocessor.h"

#include "commands/processormanager.h"
#include "mib/intmibentry.h"
#include "mib/ipaddrmibentry.h"
#include "mib/stringmibentry.h"
#include "snmp/snmprequest.h"

#include <QtTest>

#include <memory>

namespace {

// One OID serves every leaf; the leaves are never put into an agent, so they cannot clash.
const QString kOid = QStringLiteral("1.3.6.1.4.1.52814.8.9.1.0");

// Stub processors registered with the process-wide manager: one per command the test uses.
StubProcessor* processor(ProcessorCommand id)
{
    // Static so the stubs outlive every test, because the manager keeps only the raw pointer. A
    // second call with the same id returns the first stub, so each id is registered once and its
    // stub's state carries over between tests.
    static QList<std::shared_ptr<StubProcessor>> processors;
    for (const auto& existing : processors)
        if (existing->type() == id)
            return existing.get();
    auto created = std::make_shared<StubProcessor>(id, false);
    processors.append(created);
    ProcessorManager::instance()->registerProcessor(created.get());
    return created.get();
}

// status is the error status of the binding; value stays the default SnmpValue unless the GET
// finished without error.
struct Answer
{
    int status = 0;
    SnmpValue value;
};

// A GET with request id 1 whose only binding, at index 0, is the leaf's own OID. The value is read
// only when the leaf finished that binding with status 0, so an error or an unfinished binding
// leaves the default value.
Answer get(SnmpMibLeaf& leaf)
{
    SnmpRequest request(1, SnmpRequest::Get, {SnmpVarBind(leaf.oid())});
    leaf.getRequest(&request, 0);
    Answer answer;
    answer.status = request.errorStatus(0);
    if (request.isFinished(0) && answer.status == 0)
        answer.value = request.answer(0).value();
    return answer;
}

// The two phases of an SNMP set: a non-zero status from the preparation is returned before commit,
// so a refused value never reaches the commit or the processor.
int set(SnmpMibLeaf& leaf, const SnmpValue& value)
{
    SnmpRequest request(2, SnmpRequest::Set, {SnmpVarBind(leaf.oid(), value)});
    const int prepared = leaf.prepareSetRequest(&request, 0);
    if (prepared != 0)
        return prepared;
    return leaf.commitSetRequest(&request, 0);
}

// The value each worker's processor call gives: its own.
thread_local QString t_ownValue;

// Answers the calling thread's t_ownValue, so a GET can answer the other thread's value only if
// the leaf mixes values between threads.
class OwnValueProcessor : public StubProcessor
{
    Q_OBJECT
public:
    using StubProcessor::StubProcessor;
    CommandResult get(const QVariant&, QVariant& result) override
    {
        result = t_ownValue;
        return COMMAND_OK;
    }
};

} // namespace


class TestMibEntries : public QObject
{
    Q_OBJECT
private slots:
    void statusMaps_data();
    void statusMaps();
    void getAnswersProcessorValue_data();
    void getAnswersProcessorValue();
    void concurrentGetsAnswerTheirOwnValue_data();
    void concurrentGetsAnswerTheirOwnValue();
    void getErrorsByStatusMap_data();
    void getErrorsByStatusMap();
    void getWithoutProcessor();
    void setHandsProcessorTheValue();
    void setErrorsByStatusMap_data();
    void setErrorsByStatusMap();
    void setWithWrongTypeNeverCallsProcessor_data();
    void setWithWrongTypeNeverCallsProcessor();
    void setKeepsLeafValue();
    void initialValues();
    void cloneKeepsItsOwnCommandId();
};

// Processor results 0 to 4 are mapped to SNMP error statuses, which tst_mibwire shows by name on
// the wire: 6 is noAccess, 13 resourceUnavailable, 3 badValue and 5 genErr. An error maps to 13
// for a GET but to 3 for a SET, and 4 and any unknown result, such as 5 or -1, map like an error.
void TestMibEntries::statusMaps_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("getStatus");
    QTest::addColumn<int>("setStatus");
    QTest::newRow("ok") << 0 << 0 << 0;
    QTest::newRow("busy") << 1 << 6 << 6;
    QTest::newRow("error") << 2 << 13 << 3;
    QTest::newRow("cancelled") << 3 << 5 << 5;
    QTest::newRow("no processor") << 4 << 13 << 3;
    QTest::newRow("unknown 5") << 5 << 13 << 3;
    QTest::newRow("unknown -1") << -1 << 13 << 3;
}

void TestMibEntries::statusMaps()
{
    QFETCH(int, result);
    QFETCH(int, getStatus);
    QFETCH(int, setStatus);
    QCOMPARE(TarvexMibEntry::mapGetError(result), getStatus);
    QCOMPARE(TarvexMibEntry::mapSetError(result), setStatus);
}

// Text that is not a number or an address answers 7, the status that wrong SET types get below. An
// invalid QVariant answers 0, an empty string or 0.0.0.0. Strings are sent as UTF-8, so U+041F
// becomes D0 9F, and they end at the first NUL, so ab\0c gives ab. 0xC0A8010A holds the octets C0
// A8 01 0A, most significant first, which is 192.168.1.10.
void TestMibEntries::getAnswersProcessorValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<SnmpValue>("value");

    QTest::newRow("int from text") << "int" << QVariant(QStringLiteral("42")) << 0 << SnmpValue::integer32(42);
    QTest::newRow("int negative") << "int" << QVariant(-5) << 0 << SnmpValue::integer32(-5);
    QTest::newRow("int not a number") << "int" << QVariant(QStringLiteral("x")) << 7 << SnmpValue();
    QTest::newRow("int without value") << "int" << QVariant() << 0 << SnmpValue::integer32(0);
    QTest::newRow("string utf8") << "string" << QVariant(QString(QChar(0x041F))) << 0
                                 << SnmpValue::octetString("\xD0\x9F");
    QTest::newRow("string empty") << "string" << QVariant(QStringLiteral("")) << 0 << SnmpValue::octetString("");
    QTest::newRow("string null") << "string" << QVariant(QString()) << 0 << SnmpValue::octetString("");
    QTest::newRow("string without value") << "string" << QVariant() << 0 << SnmpValue::octetString("");
    QTest::newRow("string cut at zero") << "string" << QVariant(QString::fromUtf8("ab\0c", 4)) << 0
                                        << SnmpValue::octetString("ab");
    QTest::newRow("string from int") << "string" << QVariant(23) << 0 << SnmpValue::octetString("23");
    QTest::newRow("ip") << "ip" << QVariant(QStringLiteral("192.168.1.10")) << 0 << SnmpValue::ipAddress(0xC0A8010Au);
    QTest::newRow("ip without value") << "ip" << QVariant() << 0 << SnmpValue::ipAddress(quint32(0));
    QTest::newRow("ip empty text") << "ip" << QVariant(QStringLiteral("")) << 0 << SnmpValue::ipAddress(quint32(0));
    QTest::newRow("ip not an address") << "ip" << QVariant(QStringLiteral("tcp:1.2.3.4")) << 7 << SnmpValue();
}

void TestMibEntries::getAnswersProcessorValue()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, result);
    QFETCH(int, status);
    QFETCH(SnmpValue, value);

    // Both fields are set on every row, because the stub for 5 keeps them from the row before.
    processor(5)->getValue = result;
    processor(5)->getAnswer = COMMAND_OK;
    std::unique_ptr<SnmpMibLeaf> leaf;
    if (kind == QLatin1String("int"))
        leaf.reset(new IntMibEntry(kOid, 77, 5, SnmpMibLeaf::ReadWrite));
    else if (kind == QLatin1String("string"))
        leaf.reset(new StringMibEntry(kOid, QStringLiteral("init"), 5, SnmpMibLeaf::ReadWrite));
    else
        leaf.reset(new IpAddrMibEntry(kOid, QStringLiteral("1.1.1.1"), 5, SnmpMibLeaf::ReadWrite));
    const SnmpValue initial = leaf->value();
    const Answer answer = get(*leaf);
    QCOMPARE(answer.status, status);
    if (status == 0) {
        QCOMPARE(answer.value.toPrintable(), value.toPrintable());
        QVERIFY(answer.value == value);
        // The leaf keeps the last value a GET delivered.
        QVERIFY(leaf->value() == value);
    } else {
        QVERIFY(leaf->value() == initial);
    }
}

void TestMibEntries::concurrentGetsAnswerTheirOwnValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("texts"); // what the processor gives each of the two workers
    QTest::addColumn<QList<SnmpValue>>("values"); // what each of them must answer
    QTest::newRow("int") << "int" << QStringList{"1", "2"}
                         << QList<SnmpValue>{SnmpValue::integer32(1), SnmpValue::integer32(2)};
    QTest::newRow("string") << "string" << QStringList{"1", "2"}
                            << QList<SnmpValue>{SnmpValue::octetString("1"), SnmpValue::octetString("2")};
    QTest::newRow("ip") << "ip" << QStringList{"10.0.0.1", "10.0.0.2"}
                        << QList<SnmpValue>{SnmpValue::ipAddressFromText(QStringLiteral("10.0.0.1")),
                                            SnmpValue::ipAddressFromText(QStringLiteral("10.0.0.2"))};
}

// Two SNMP workers serve the same leaf at once: each answers the value its own processor call gave.
void TestMibEntries::concurrentGetsAnswerTheirOwnValue()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, texts);
    QFETCH(QList<SnmpValue>, values);
    // Static and registered once, because the function runs for each of the three rows and the
    // manager keeps the raw pointer after each run returns.
    static OwnValueProcessor own(40, false);
    static bool registered = false;
    if (!registered) {
        ProcessorManager::instance()->registerProcessor(&own);
        registered = true;
    }
    std::unique_ptr<SnmpMibLeaf> leaf;
    if (kind == QLatin1String("int"))
        leaf.reset(new IntMibEntry(kOid, 0, 40, SnmpMibLeaf::ReadOnly));
    else if (kind == QLatin1String("string"))
        leaf.reset(new StringMibEntry(kOid, QString(), 40, SnmpMibLeaf::ReadOnly));
    else
        leaf.reset(new IpAddrMibEntry(kOid, QStringLiteral("0.0.0.0"), 40, SnmpMibLeaf::ReadOnly));
    QAtomicInt wrong(0);
    // Each worker sets its thread's value once and then makes 5000 GETs; an answer carrying the
    // other thread's value, or an error, which leaves the default value, counts as wrong.
    const auto worker = [&](int which) {
        t_ownValue = texts.at(which);
        for (int i = 0; i < 5000; ++i) {
            if (!(get(*leaf).value == values.at(which)))
                wrong.ref();
        }
    };
    // Both threads are joined before the count is read and before the leaf and texts, captured by
    // reference, go out of scope.
    QThread* first = QThread::create(worker, 0);
    QThread* second = QThread::create(worker, 1);
    first->start();
    second->start();
    first->wait();
    second->wait();
    delete first;
    delete second;
    QCOMPARE(wrong.loadRelaxed(), 0);
}

void TestMibEntries::getErrorsByStatusMap_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::newRow("busy") << 1 << 6;
    QTest::newRow("error") << 2 << 13;
    QTest::newRow("cancelled") << 3 << 5;
}

void TestMibEntries::getErrorsByStatusMap()
{
    QFETCH(int, result);
    QFETCH(int, status);
    // One stub serves all three kinds with address text that the integer leaf could not convert,
    // yet every kind must answer the mapped status, so the processor's result decides the status
    // whatever the value.
    processor(6)->getAnswer = result;
    processor(6)->getValue = QStringLiteral("10.0.0.1");
    IntMibEntry integer(kOid, 0, 6, SnmpMibLeaf::ReadOnly);
    StringMibEntry string(kOid, QString(), 6, SnmpMibLeaf::ReadOnly);
    IpAddrMibEntry address(kOid, QString(), 6, SnmpMibLeaf::ReadOnly);
    QCOMPARE(get(integer).status, status);
    QCOMPARE(get(string).status, status);
    QCOMPARE(get(address).status, status);
}

void TestMibEntries::getWithoutProcessor()
{
    // No stub is ever made for 37, so the manager has no processor for it, and the GET answers 13,
    // as it does for an error.
    IntMibEntry integer(kOid, 0, 37, SnmpMibLeaf::ReadOnly);
    QCOMPARE(get(integer).status, 13);
}

// Each leaf hands the processor one QVariant: the integer as a long, the string as one character
// per octet, and the address as dotted text.
void TestMibEntries::setHandsProcessorTheValue()
{
    StubProcessor* stub = processor(7);
    stub->setAnswer = COMMAND_OK;

    stub->values.clear();
    IntMibEntry integer(kOid, 0, 7, SnmpMibLeaf::ReadWrite);
    QCOMPARE(set(integer, SnmpValue::integer32(-12)), 0);
    QCOMPARE(stub->values.size(), 1);
    QCOMPARE(stub->values.at(0).userType(), int(QMetaType::Long));
    QCOMPARE(stub->values.at(0).value<long>(), -12L);

    // One character per received octet: D0 9F becomes U+00D0 U+009F.
    stub->values.clear();
    StringMibEntry string(kOid, QString(), 7, SnmpMibLeaf::ReadWrite);
    QCOMPARE(set(string, SnmpValue::octetString("\xD0\x9F")), 0);
    QCOMPARE(stub->values.size(), 1);
    QCOMPARE(stub->values.at(0).userType(), int(QMetaType::QString));
    QCOMPARE(stub->values.at(0).toString(), QString(QChar(0xD0)) + QChar(0x9F));
    stub->values.clear();
    // Three octets with a NUL in the middle give three characters: a SET keeps NULs, unlike a
    // GET's string.
    QCOMPARE(set(string, SnmpValue::octetString(QByteArray("a\0b", 3))), 0);
    QCOMPARE(stub->values.at(0).toString().size(), 3);

    stub->values.clear();
    IpAddrMibEntry address(kOid, QString(), 7, SnmpMibLeaf::ReadWrite);
    // 0x0A000102 holds the octets 0A 00 01 02, most significant first, which is 10.0.1.2.
    QCOMPARE(set(address, SnmpValue::ipAddress(0x0A000102u)), 0);
    QCOMPARE(stub->values.at(0), QVariant(QStringLiteral("10.0.1.2")));
}

// Set statuses come from a stub whose set answers the row's result; even the row for 4 uses a stub
// answering 4, not a missing processor.
void TestMibEntries::setErrorsByStatusMap_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::newRow("busy") << 1 << 6;
    QTest::newRow("error") << 2 << 3;
    QTest::newRow("cancelled") << 3 << 5;
    QTest::newRow("no processor") << 4 << 3;
}

void TestMibEntries::setErrorsByStatusMap()
{
    QFETCH(int, result);
    QFETCH(int, status);
    // Every kind must turn the same processor result into the same status.
    processor(18)->setAnswer = result;
    IntMibEntry integer(kOid, 0, 18, SnmpMibLeaf::ReadWrite);
    QCOMPARE(set(integer, SnmpValue::integer32(1)), status);
    StringMibEntry string(kOid, QString(), 18, SnmpMibLeaf::ReadWrite);
    QCOMPARE(set(string, SnmpValue::octetString("x")), status);
    IpAddrMibEntry address(kOid, QString(), 18, SnmpMibLeaf::ReadWrite);
    QCOMPARE(set(address, SnmpValue::ipAddress(1u)), status);
}

void TestMibEntries::setWithWrongTypeNeverCallsProcessor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<SnmpValue>("value");
    QTest::newRow("int with string") << "int" << SnmpValue::octetString("5");
    QTest::newRow("int with gauge") << "int" << SnmpValue::gauge32(5);
    QTest::newRow("string with int") << "string" << SnmpValue::integer32(5);
    QTest::newRow("string with opaque") << "string" << SnmpValue::opaque("5");
    QTest::newRow("ip with string") << "ip" << SnmpValue::octetString("10.0.0.1");
    QTest::newRow("ip with null") << "ip" << SnmpValue::null();
}

void TestMibEntries::setWithWrongTypeNeverCallsProcessor()
{
    QFETCH(QString, kind);
    QFETCH(SnmpValue, value);
    StubProcessor* stub = processor(19);
    // Counted from the value before the call, because the stub for 19 keeps its count across rows.
    const int before = stub->sets;
    std::unique_ptr<SnmpMibLeaf> leaf;
    if (kind == QLatin1String("int"))
        leaf.reset(new IntMibEntry(kOid, 0, 19, SnmpMibLeaf::ReadWrite));
    else if (kind == QLatin1String("string"))
        leaf.reset(new StringMibEntry(kOid, QString(), 19, SnmpMibLeaf::ReadWrite));
    else
        leaf.reset(new IpAddrMibEntry(kOid, QString(), 19, SnmpMibLeaf::ReadWrite));
    // 7 is what both phases answer for a value of the wrong syntax.
    QCOMPARE(set(*leaf, value), 7);
    // The commit refuses it as well, should the preparation have been skipped.
    SnmpRequest request(3, SnmpRequest::Set, {SnmpVarBind(leaf->oid(), value)});
    QCOMPARE(leaf->commitSetRequest(&request, 0), 7);
    QCOMPARE(int(stub->sets), before);
}

// A SET hands the value to the processor but leaves the leaf's own value as it was, unlike a GET.
void TestMibEntries::setKeepsLeafValue()
{
    processor(21)->setAnswer = COMMAND_OK;
    StringMibEntry string(kOid, QStringLiteral("kept"), 21, SnmpMibLeaf::ReadWrite);
    QCOMPARE(set(string, SnmpValue::octetString("new")), 0);
    QVERIFY(string.value() == SnmpValue::octetString("kept"));
}

void TestMibEntries::initialValues()
{
    IntMibEntry integer(kOid, 9, 1, SnmpMibLeaf::ReadOnly);
    QVERIFY(integer.value() == SnmpValue::integer32(9));
    QCOMPARE(integer.syntax(), int(SnmpValue::Integer32));
    QCOMPARE(integer.access(), SnmpMibLeaf::ReadOnly);
    QCOMPARE(integer.oid().toString(), kOid);
    QCOMPARE(integer.commandId(), ProcessorCommand(1));
    QVERIFY(!integer.parent());

    StringMibEntry string(kOid, QString(QChar(0x041F)) + QChar(0) + QStringLiteral("x"), 2, SnmpMibLeaf::ReadWrite);
    QVERIFY(string.value() == SnmpValue::octetString("\xD0\x9F"));
    QCOMPARE(string.syntax(), int(SnmpValue::OctetString));

    IpAddrMibEntry address(kOid, QStringLiteral("10.20.30.40"), 3, SnmpMibLeaf::ReadWrite);
    QVERIFY(address.value() == SnmpValue::ipAddress(0x0A141E28u));
    IpAddrMibEntry unparsable(kOid, QStringLiteral("nowhere"), 3, SnmpMibLeaf::ReadWrite);
    QCOMPARE(unparsable.syntax(), int(SnmpValue::IpAddress));
}

// clone() copies the OID, access, value and command id but not the parent, and each kind's clone
// keeps its class.
void TestMibEntries::cloneKeepsItsOwnCommandId()
{
    StringMibEntry original(kOid, QStringLiteral("v"), 8, SnmpMibLeaf::ReadWrite);
    std::unique_ptr<StringMibEntry> copy(original.clone());
    QVERIFY(copy);
    QCOMPARE(copy->commandId(), ProcessorCommand(8));
    QCOMPARE(copy->oid(), original.oid());
    QCOMPARE(copy->access(), original.access());
    QVERIFY(copy->value() == original.value());
    QVERIFY(!copy->parent());
    // Changing the copy's id leaves the original's id at 8; the table in tst_mibwire relies on
    // this when it gives each cloned cell its own command.
    copy->setCommandId(12);
    QCOMPARE(copy->commandId(), ProcessorCommand(12));
    QCOMPARE(original.commandId(), ProcessorCommand(8));

    IntMibEntry integer(kOid, 3, 9, SnmpMibLeaf::ReadOnly);
    std::unique_ptr<SnmpMibLeaf> asLeaf(integer.clone());
    QVERIFY(dynamic_cast<IntMibEntry*>(asLeaf.get()));
    IpAddrMibEntry address(kOid, QStringLiteral("1.2.3.4"), 10, SnmpMibLeaf::ReadOnly);
    std::unique_ptr<IpAddrMibEntry> addressCopy(address.clone());
    QCOMPARE(addressCopy->commandId(), ProcessorCommand(10));
}

QTEST_GUILESS_MAIN(TestMibEntries)
#include "tst_mibentries.moc"
