// The dynamic table and its leaf against stand-in processors, served through the agent's own
// dispatcher: rows per request, the syntax question to command 46, the GET answers and error
// statuses, and what a SET hands to the command.
#include "commands/commandinterface.h"
#include "commands/dynamicgetresultvalue.h"
#include "commands/dynamicvalue.h"
#include "commands/processormanager.h"
#include "foundation/logsystem.h"
#include "mib/dynamicmibleaf.h"
#include "mib/dynamicmibtable.h"
#include "model/codec/dataconverter.h"
#include "snmp/snmpdispatcher.h"
#include "snmp/snmpmibtablerow.h"
#include "snmp/snmprequest.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Drives DynamicMibTable and DynamicMibLeaf through an SnmpDispatcher whose processors are
// DynamicStub objects registered for commands 35, 36, 38 and 41 to 46. The tests check which rows
// each request makes and drops, how a cell's syntax comes from command 46's answer, how command
// results map to SNMP values and error statuses, and what a SET passes to its processor. Before
// each test, init resets every stub, sets command 46 to answer ASN1_INT, and builds a fresh table
// and dispatcher. ask gives each request a new id, and because the table keeps only the rows of
// its latest request id, the ids decide which rows survive. Log messages are caught from
// LogSystem, and errors() filters them down to error lines.
typedef QHash<QString, QString> Parts;

// Table OID prefix; every object the tests ask for extends it.
const QString kBase = QStringLiteral("1.3.6.1.4.1.52814.8.4");

// The object of column `column` of parameter `id` of block (5, 1) of station 7.
SnmpOid parameterOid(int id, const QString& column)
{
    // For id 12 and column "2" this gives kBase.1.5.1.2.12.2.7.0, whose row index is
    // 5.1.2.12.2.7.0 as oneRowPerObjectOfTheRequest checks; column may hold a dot, as "3.4" does.
    return SnmpOid::fromString(kBase + QStringLiteral(".1.5.1.2.%1.%2.7.0").arg(id).arg(column));
}

// Answers what the test chooses and keeps every request it was given. Like the parameter
// processors it serves one request at a time under a mutex of its own, which a held set keeps
// (as a write that waits for the model's thread does).
class DynamicStub : public CommandInterface
{
    Q_OBJECT
public:
    explicit DynamicStub(ProcessorCommand type) : m_type(type) {}
    // Releases getStarted before taking the mutex, so a test can see that a get has arrived even
    // while a held set keeps the mutex; then it records the request and answers with getResult and
    // getAnswer.
    CommandResult get(const QVariant& request, QVariant& result) override
    {
        getStarted.release();
        QMutexLocker busy(&m_busy);
        gets << DynamicValue::fromVariant(request);
        result = getResult;
        return getAnswer;
    }
    // Records the value under the mutex. With holdSets on, it signals setHeld and then blocks on
    // gate while still holding the mutex, so every other call to this stub waits until the gate is
    // released.
    CommandResult setx(const QVariant& value) override
    {
        QMutexLocker busy(&m_busy);
        sets << DynamicValue::fromVariant(value);
        if (holdSets) {
            setHeld.release();
            gate.acquire();
        }
        return setAnswer;
    }
    bool isBlocking() const override { return false; }
    ProcessorCommand type() const override { return m_type; }

    // Restores the default answers and clears the records. Each semaphore is drained by acquiring
    // everything it has available, so releases left over from an earlier test cannot satisfy the
    // next test's waits.
    void reset()
    {
        gets.clear();
        sets.clear();
        getAnswer = COMMAND_OK;
        setAnswer = COMMAND_OK;
        getResult = QVariant();
        holdSets = false;
        for (QSemaphore* semaphore : {&getStarted, &setHeld, &gate})
            semaphore->tryAcquire(semaphore->available());
    }

    // Every request passed to get, in order, decoded as DynamicValue.
    QList<DynamicValue> gets;
    // Every value passed to setx, in order.
    QList<DynamicValue> sets;
    CommandResult getAnswer = COMMAND_OK;
    CommandResult setAnswer = COMMAND_OK;
    // Returned as the result of every get; tests build it with result().
    QVariant getResult;
    // A held set waits for the gate once it has announced itself on setHeld.
    bool holdSets = false;
    // Released once on entry to each get, before the mutex is taken.
    QSemaphore getStarted;
    QSemaphore setHeld;
    // Released by the test to let a held set return.
    QSemaphore gate;

private:
    ProcessorCommand m_type;
    // Serialises get and setx so the stub serves one request at a time.
    QMutex m_busy;
};

// Wraps a type code and a value in the record that processors answer with; getAnswers_data shows
// codes 0 to 4 and 255 and the SNMP value each one gives.
QVariant result(int type, const QVariant& value)
{
    return QVariant::fromValue(DynamicGetResultValue(type, value));
}

} // namespace

class TestDynamicMib : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneRowPerObjectOfTheRequest();
    void rowsBelongToOneRequest();
    void onlyTheRequestsRowsRemain();
    void rowNamedAgainIsKept();
    void unmatchedOidGetsNoRow();
    void otherObjectsOfTheRequestAreLeftAlone();
    void syntaxAskedOfCommand46_data();
    void syntaxAskedOfCommand46();
    void namesAndIntegersAreNotAsked();
    void getAnswers_data();
    void getAnswers();
    void getErrors_data();
    void getErrors();
    void setHandsTheValueOver_data();
    void setHandsTheValueOver();
    void setAnswers_data();
    void setAnswers();
    void unconvertibleSetIsWrongType();
    void getNextFindsOnlyObjectsOfTheSameRequest();
    void slowCommandLeavesTheTableToOthers();
    void cloneCarriesNoRowState();

private:
    SnmpRequest* ask(SnmpRequest::Type type, const QList<SnmpVarBind>& bindings);
    QStringList errors();

    // Rebuilt in init and destroyed in cleanup; the dispatcher is built over this one table.
    std::unique_ptr<DynamicMibTable> m_table;
    std::unique_ptr<SnmpDispatcher> m_dispatcher;
    std::unique_ptr<SnmpRequest> m_request;
    // Increases with every request made by ask, so each call counts as a new request to the table.
    unsigned long m_nextId = 100;
    // Owns the stubs for the whole run. Index i holds the i-th command of initTestCase's list, so
    // index 2 is 38, 3 is 41, 6 is 44, 7 is 45 and the last is 46.
    QList<std::shared_ptr<DynamicStub>> m_stubs;
    // The stub for command 46, which the table asks for a cell's syntax.
    DynamicStub* m_format = nullptr;
    // One "who|what" string for each accepted log message, collected through a direct connection.
    QStringList m_records;
};

void TestDynamicMib::initTestCase()
{
    DataConverter::setSwapBytes();
    for (int command : {35, 36, 38, 41, 42, 43, 44, 45, 46}) {
        m_stubs << std::make_shared<DynamicStub>(command);
        // registerProcessor receives a raw pointer, while m_stubs owns each stub for the whole
        // run.
        ProcessorManager::instance()->registerProcessor(m_stubs.last().get());
    }
    m_format = m_stubs.last().get();
    connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
            [this](const Message& m) { m_records << m.who() + QLatin1Char('|') + m.what(); }, Qt::DirectConnection);
}

void TestDynamicMib::init()
{
    for (const auto& stub : m_stubs)
        stub->reset();
    // Command 46 answers ASN1_INT by default, so cells that ask it get syntax 2, as
    // syntaxAskedOfCommand46_data pairs them.
    m_format->getResult = result(3, QStringLiteral("ASN1_INT"));
    m_table = std::make_unique<DynamicMibTable>(kBase);
    m_dispatcher = std::make_unique<SnmpDispatcher>(QList<SnmpMibEntry*>{m_table.get()});
    m_records.clear();
}

// The request goes first, then the dispatcher, which was given a pointer to the table, and the
// table last.
void TestDynamicMib::cleanup()
{
    m_request.reset();
    m_dispatcher.reset();
    m_table.reset();
}

// Any type other than Get and GetNext is run as a Set in two phases: prepareSet, then commitSet
// only when the first binding's error status is NoError. The request is kept in m_request so the
// test can read its answers after the call.
SnmpRequest* TestDynamicMib::ask(SnmpRequest::Type type, const QList<SnmpVarBind>& bindings)
{
    m_request = std::make_unique<SnmpRequest>(m_nextId++, type, bindings);
    switch (type) {
    case SnmpRequest::Get:
        m_dispatcher->get(m_request.get());
        break;
    case SnmpRequest::GetNext:
        m_dispatcher->getNext(m_request.get());
        break;
    default:
        m_dispatcher->prepareSet(m_request.get(), true);
        if (m_request->errorStatus(0) == SnmpRequest::NoError)
            m_dispatcher->commitSet(m_request.get());
        break;
    }
    return m_request.get();
}

// Drops the routine row-added and row-removed messages, leaving only the error lines that the
// table and the leaf log.
QStringList TestDynamicMib::errors()
{
    QStringList out;
    for (const QString& r : qAsConst(m_records))
        if (!r.contains(QStringLiteral("Added row")) && !r.contains(QStringLiteral("Removing column")))
            out << r;
    return out;
}

// Two objects in one GET make two rows and call command 38 once each, with no value and with parts
// taken from the OID. From kBase.1.5.1.2.12.2.7.0 those parts are dev_id 5, ver 1, param_idx 12
// and addr 7.
void TestDynamicMib::oneRowPerObjectOfTheRequest()
{
    DynamicStub* current = m_stubs.at(2).get();
    current->getResult = result(0, 5);
    SnmpRequest* r = ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(12, "2")), SnmpVarBind(parameterOid(13, "2"))});
    QCOMPARE(m_table->rowCount(), 2);
    QCOMPARE(current->gets.size(), 2);
    QCOMPARE(current->gets.at(0).nodeValues().value("param_idx"), QStringLiteral("12"));
    QCOMPARE(current->gets.at(1).nodeValues().value("param_idx"), QStringLiteral("13"));
    QCOMPARE(current->gets.at(0).nodeValues(),
             (Parts{{"addr", "7"}, {"dev_id", "5"}, {"ver", "1"}, {"param_idx", "12"}}));
    QVERIFY(current->gets.at(0).value().isNull());
    // Answer type 0 with value 5 comes back as Integer32 5.
    QCOMPARE(r->answer(1).value(), SnmpValue::integer32(5));
    // The row index is the OID without the table OID and the column.
    QVERIFY(m_table->row(SnmpOid({5, 1, 2, 12, 2, 7, 0})));
    QCOMPARE(m_records.filter(QStringLiteral("DynamicMibTable::update|Added row with oid=5.1.2.13.2.7.0")).size(), 1);
}

// update calls with a request id the table has already seen add no rows and ask command 46 nothing
// more; a new id first drops every row of the earlier request.
void TestDynamicMib::rowsBelongToOneRequest()
{
    SnmpRequest first(1, SnmpRequest::Get, {SnmpVarBind(parameterOid(1, "2"))});
    m_table->update(&first);
    QCOMPARE(m_format->gets.size(), 1);
    // Again with the same id: nothing is made again.
    m_table->update(&first);
    SnmpRequest sameId(1, SnmpRequest::Get, {SnmpVarBind(parameterOid(2, "2"))});
    m_table->update(&sameId);
    QCOMPARE(m_format->gets.size(), 1);
    QVERIFY(m_table->findCell(parameterOid(1, "2")));
    QVERIFY(!m_table->findCell(parameterOid(2, "2")));
    // The next id drops every row of the earlier request first.
    m_records.clear();
    SnmpRequest next(2, SnmpRequest::Get, {SnmpVarBind(parameterOid(2, "2"))});
    m_table->update(&next);
    QVERIFY(!m_table->findCell(parameterOid(1, "2")));
    QVERIFY(m_table->findCell(parameterOid(2, "2")));
    QCOMPARE(m_records.first(), QStringLiteral("DynamicMibTable::clearOldRows|Removing column of row with OID:")
                                    + parameterOid(1, "2").toString());
}

// 200 requests of two objects each leave only the last request's two rows.
void TestDynamicMib::onlyTheRequestsRowsRemain()
{
    // Emptied rows do not pile up with every OID a manager tries.
    for (int id = 1; id <= 200; ++id)
        ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(id, "1")), SnmpVarBind(parameterOid(id, "3.4"))});
    QCOMPARE(m_table->rowCount(), 2);
}

// A row is logged as added only when it is first made, and as removed only when a later request no
// longer names it.
void TestDynamicMib::rowNamedAgainIsKept()
{
    // A manager that polls an object does not log its row for every request.
    DynamicStub* current = m_stubs.at(2).get();
    current->getResult = result(0, 5);
    const QString added = QStringLiteral("DynamicMibTable::update|Added row with oid=5.1.2.%1.2.7.0");
    const QString removed = QStringLiteral("DynamicMibTable::clearOldRows|Removing column of row with OID:");
    ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(1, "2"))});
    QCOMPARE(m_records, QStringList(added.arg(1)));
    m_records.clear();
    ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(1, "2"))});
    ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(1, "2")), SnmpVarBind(parameterOid(2, "2"))});
    QCOMPARE(m_records, QStringList(added.arg(2)));
    m_records.clear();
    SnmpRequest* second = ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(2, "2"))});
    QCOMPARE(m_records, QStringList(removed + parameterOid(1, "2").toString()));
    QCOMPARE(m_table->rowCount(), 1);
    // Every request asks the command and the syntax anew.
    QCOMPARE(current->gets.size(), 5);
    QCOMPARE(m_format->gets.size(), 5);
    // Index 3 is the second object of the third request, which is parameter 2.
    QCOMPARE(current->gets.at(3).nodeValues().value("param_idx"), QStringLiteral("2"));
    QCOMPARE(second->answer(0), SnmpVarBind(parameterOid(2, "2"), SnmpValue::integer32(5)));
}

void TestDynamicMib::unmatchedOidGetsNoRow()
{
    // The OID lacks the column part that parameterOid inserts, so it matches no table object: no
    // row, NoSuchInstance and one error line.
    const SnmpOid sixteen = SnmpOid::fromString(kBase + QStringLiteral(".1.5.1.2.12.7.0"));
    SnmpRequest* r = ask(SnmpRequest::Get, {SnmpVarBind(sixteen)});
    QCOMPARE(m_table->rowCount(), 0);
    QCOMPARE(r->exception(0), SnmpRequest::NoSuchInstance);
    QCOMPARE(errors(), QStringList(QStringLiteral("DynamicMibTable::update|Specified OID is NOT matched by dynamic mib table. OID=")
                                   + sixteen.toString()));
}

void TestDynamicMib::otherObjectsOfTheRequestAreLeftAlone()
{
    // The first OID is outside kBase; it is passed over without a row or an error line.
    SnmpRequest request(1, SnmpRequest::Get, {SnmpVarBind(SnmpOid::fromString("1.3.6.1.2.1.1.1.0")), SnmpVarBind(parameterOid(1, "2"))});
    m_table->update(&request);
    QCOMPARE(m_table->rowCount(), 1);
    QVERIFY(errors().isEmpty());
}

// Each known name from command 46 maps to a syntax number, with NET_SNMP_FLOAT and ASN1_OPAQUE
// both giving 68. Every failure leaves syntax 5 and one error line naming the cause, where the
// command result is printed as a number (COMMAND_ERROR as 2, COMMAND_OK as 0).
void TestDynamicMib::syntaxAskedOfCommand46_data()
{
    QTest::addColumn<CommandResult>("answer");
    QTest::addColumn<QVariant>("format");
    QTest::addColumn<int>("syntax");
    QTest::addColumn<QString>("error");

    const QList<QPair<QString, int>> known{{"ASN1_INT", 2},       {"UInteger32", 66}, {"NET_SNMP_FLOAT", 68},
                                           {"ASN1_OCTET_STR", 4}, {"ASN1_IPADDR", 64}, {"ASN1_OPAQUE", 68}};
    for (const auto& k : known)
        QTest::newRow(qPrintable(k.first)) << CommandResult(COMMAND_OK) << result(3, k.first) << k.second << QString();
    const QString who = QStringLiteral("DynamicMibTable::tryToGetType|Command id=46");
    QTest::newRow("unknown name") << CommandResult(COMMAND_OK) << result(3, QStringLiteral("FLOAT")) << 5
                                  << who + QStringLiteral(" returns unknown type=FLOAT");
    QTest::newRow("names are case-sensitive") << CommandResult(COMMAND_OK) << result(3, QStringLiteral("asn1_int")) << 5
                                              << who + QStringLiteral(" returns unknown type=asn1_int");
    QTest::newRow("refused") << CommandResult(COMMAND_ERROR) << result(3, QStringLiteral("ASN1_INT")) << 5
                             << who + QStringLiteral(" finished with error=2");
    QTest::newRow("ok without a value") << CommandResult(COMMAND_OK) << QVariant() << 5
                                        << who + QStringLiteral(" finished with error=0");
    QTest::newRow("not a result record") << CommandResult(COMMAND_OK) << QVariant(QStringLiteral("ASN1_INT")) << 5
                                         << who + QStringLiteral(" does not return DynamicGetResultValue object.");
    QTest::newRow("record without text") << CommandResult(COMMAND_OK) << result(3, QVariant()) << 5
                                         << who + QStringLiteral(" returns DynamicGetResultValue object, but inner object is not QString.");
}

// Columns 2, 3.1 and 3.2 each ask command 46 once with the parameter number from the OID; each
// update uses a new id, so every cell is made afresh.
void TestDynamicMib::syntaxAskedOfCommand46()
{
    QFETCH(CommandResult, answer);
    QFETCH(QVariant, format);
    QFETCH(int, syntax);
    QFETCH(QString, error);
    m_format->getAnswer = answer;
    m_format->getResult = format;
    for (const QString& column : {QStringLiteral("2"), QStringLiteral("3.1"), QStringLiteral("3.2")}) {
        m_records.clear();
        SnmpRequest request(m_nextId++, SnmpRequest::Get, {SnmpVarBind(parameterOid(4, column))});
        m_table->update(&request);
        SnmpMibLeaf* cell = m_table->findCell(parameterOid(4, column));
        QVERIFY(cell);
        QCOMPARE(cell->syntax(), syntax);
        QCOMPARE(errors(), error.isEmpty() ? QStringList() : QStringList(error));
    }
    QCOMPARE(m_format->gets.size(), 3);
    QCOMPARE(m_format->gets.at(0).nodeValues().value("param_idx"), QStringLiteral("4"));
}

void TestDynamicMib::namesAndIntegersAreNotAsked()
{
    // Column 1 gets syntax 4 and columns 3.3, 3.4 and 3.5 get 2, and the block object
    // kBase.1.5.1.1.7.0 gets 4, all without asking command 46.
    const QList<QPair<QString, int>> columns{{"1", 4}, {"3.3", 2}, {"3.4", 2}, {"3.5", 2}};
    for (const auto& c : columns) {
        SnmpRequest request(m_nextId++, SnmpRequest::Get, {SnmpVarBind(parameterOid(4, c.first))});
        m_table->update(&request);
        QCOMPARE(m_table->findCell(parameterOid(4, c.first))->syntax(), c.second);
    }
    SnmpRequest block(m_nextId++, SnmpRequest::Get, {SnmpVarBind(SnmpOid::fromString(kBase + ".1.5.1.1.7.0"))});
    m_table->update(&block);
    QCOMPARE(m_table->findCell(SnmpOid::fromString(kBase + ".1.5.1.1.7.0"))->syntax(), 4);
    QVERIFY(m_format->gets.isEmpty());
}

// Answer type codes 0 to 4 select Integer32, Gauge32, Opaque, OctetString and IpAddress. Code 255
// with text gives an OctetString, and the text for code 3 is sent as its UTF-8 bytes.
void TestDynamicMib::getAnswers_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<SnmpValue>("expected");
    QTest::newRow("INT32") << result(0, -48) << SnmpValue::integer32(-48);
    QTest::newRow("UINT32") << result(1, 4000000000u) << SnmpValue::gauge32(4000000000u);
    QTest::newRow("FLOAT") << result(2, 1.0) << SnmpValue::opaque(QByteArray::fromHex("3F800000"));
    QTest::newRow("OCTETS in UTF-8") << result(3, QStringLiteral("Пуск")) << SnmpValue::octetString(QStringLiteral("Пуск").toUtf8());
    QTest::newRow("IPADDR") << result(4, QStringLiteral("10.1.2.3")) << SnmpValue::ipAddress(0x0A010203u);
    QTest::newRow("OPAQUE as text") << result(255, QStringLiteral("x")) << SnmpValue::octetString("x");
}

void TestDynamicMib::getAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(SnmpValue, expected);
    m_stubs.at(2)->getResult = answer;
    // Column "2" is answered by command 38, the stub at index 2.
    SnmpRequest* r = ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(3, "2"))});
    QCOMPARE(r->errorStatus(0), 0);
    QCOMPARE(r->answer(0).oid(), parameterOid(3, "2"));
    QCOMPARE(r->answer(0).value(), expected);
}

// Command results map to GET error statuses: busy gives 6, cancelled 5, and a refusal, a missing
// value or a wrong record 13. Each case logs one line, with the command result printed as a
// number.
void TestDynamicMib::getErrors_data()
{
    QTest::addColumn<CommandResult>("code");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    const QString who = QStringLiteral("DynamicMibLeaf::get_request|Command id=44");
    QTest::newRow("busy") << CommandResult(COMMAND_BUSY) << result(0, 1) << 6 << who + " finished with error=1";
    QTest::newRow("cancelled") << CommandResult(COMMAND_CANCELLED) << result(0, 1) << 5 << who + " finished with error=3";
    QTest::newRow("refused") << CommandResult(COMMAND_ERROR) << result(0, 1) << 13 << who + " finished with error=2";
    QTest::newRow("ok without a value") << CommandResult(COMMAND_OK) << QVariant() << 13 << who + " finished with error=0";
    QTest::newRow("not a result record") << CommandResult(COMMAND_OK) << QVariant(1) << 13
                                         << who + " does not return DynamicGetResultValue object.";
}

void TestDynamicMib::getErrors()
{
    QFETCH(CommandResult, code);
    QFETCH(QVariant, answer);
    QFETCH(int, status);
    QFETCH(QString, error);
    m_stubs.at(6)->getAnswer = code;
    m_stubs.at(6)->getResult = answer;
    // Column 3.4 is answered by command 44, the stub at index 6.
    SnmpRequest* r = ask(SnmpRequest::Get, {SnmpVarBind(parameterOid(3, "3.4"))});
    QCOMPARE(r->errorStatus(0), status);
    QCOMPARE(errors(), QStringList(error));
}

// Each row pairs the value sent in a SET with the QVariant the processor must receive, including
// its type: integers as long, gauges as unsigned long, opaque values as bytes, octet strings as
// UTF-8 text and addresses as dotted text. The format column is what command 46 reports, so the
// cell takes that syntax; an empty format keeps init's ASN1_INT.
void TestDynamicMib::setHandsTheValueOver_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("format"); // what command 46 says of the parameter
    QTest::addColumn<SnmpValue>("sent");
    QTest::addColumn<QVariant>("received");

    QTest::newRow("INTEGER as long") << "3.5" << QString() << SnmpValue::integer32(3) << QVariant::fromValue(3L);
    QTest::newRow("Gauge32 as unsigned long") << "3.1" << "UInteger32" << SnmpValue::gauge32(4000000000u)
                                              << QVariant::fromValue(4000000000UL);
    QTest::newRow("Opaque as bytes") << "2" << "NET_SNMP_FLOAT" << SnmpValue::opaque(QByteArray::fromHex("42280000"))
                                     << QVariant(QByteArray::fromHex("42280000"));
    // The float's 4 octets stay as they are, whatever text they would make.
    QTest::newRow("Opaque float with high octets")
        << "2" << "NET_SNMP_FLOAT" << SnmpValue::opaque(QByteArray::fromHex("C0200000"))
        << QVariant(QByteArray::fromHex("C0200000"));
    QTest::newRow("OCTET STRING read as UTF-8")
        << "2" << "ASN1_OCTET_STR" << SnmpValue::octetString(QByteArray::fromHex("D09F"))
        << QVariant(QString(QChar(0x041F)));
    // The zero byte stays inside the received string instead of cutting the text short.
    QTest::newRow("OCTET STRING with a zero byte") << "2" << "ASN1_OCTET_STR" << SnmpValue::octetString(QByteArray("A\0B", 3))
                                                   << QVariant(QString::fromLatin1("A\0B", 3));
    QTest::newRow("IpAddress as text") << "2" << "ASN1_IPADDR" << SnmpValue::ipAddress(0x0A000009u)
                                       << QVariant(QStringLiteral("10.0.0.9"));
}

void TestDynamicMib::setHandsTheValueOver()
{
    QFETCH(QString, column);
    QFETCH(QString, format);
    QFETCH(SnmpValue, sent);
    QFETCH(QVariant, received);
    // Column 3.5 does not ask command 46, so its row needs no format.
    if (!format.isEmpty())
        m_format->getResult = result(3, format);
    SnmpRequest* r = ask(SnmpRequest::Set, {SnmpVarBind(parameterOid(12, column), sent)});
    QCOMPARE(r->errorStatus(0), 0);
    QList<DynamicValue> sets;
    for (const auto& stub : m_stubs)
        sets += stub->sets;
    QCOMPARE(sets.size(), 1);
    // The type is compared separately because QVariant equality can convert between types and
    // still match.
    QCOMPARE(sets.at(0).value().userType(), received.userType());
    QCOMPARE(sets.at(0).value(), received);
    QCOMPARE(sets.at(0).nodeValues(), (Parts{{"addr", "7"}, {"dev_id", "5"}, {"ver", "1"}, {"param_idx", "12"}}));
}

// A refusal gives status 3 on a SET, but 13 on a GET in getErrors.
void TestDynamicMib::setAnswers_data()
{
    QTest::addColumn<CommandResult>("code");
    QTest::addColumn<int>("status");
    QTest::newRow("ok") << CommandResult(COMMAND_OK) << 0;
    QTest::newRow("busy") << CommandResult(COMMAND_BUSY) << 6;
    QTest::newRow("refused") << CommandResult(COMMAND_ERROR) << 3;
    QTest::newRow("cancelled") << CommandResult(COMMAND_CANCELLED) << 5;
}

void TestDynamicMib::setAnswers()
{
    QFETCH(CommandResult, code);
    QFETCH(int, status);
    // Column 3.5 goes to command 45, the stub at index 7, which must be called exactly once
    // whatever it answers.
    m_stubs.at(7)->setAnswer = code;
    SnmpRequest* r = ask(SnmpRequest::Set, {SnmpVarBind(parameterOid(1, "3.5"), SnmpValue::integer32(2))});
    QCOMPARE(r->errorStatus(0), status);
    QCOMPARE(m_stubs.at(7)->sets.size(), 1);
}

void TestDynamicMib::unconvertibleSetIsWrongType()
{
    // Command 46 gives no syntax: the cell keeps NULL, so only a NULL value passes the preparation.
    m_format->getAnswer = COMMAND_ERROR;
    // The NULL value passes preparation, but at commit it cannot be converted, so command 38 is
    // never called and the log names that command.
    SnmpRequest* r = ask(SnmpRequest::Set, {SnmpVarBind(parameterOid(1, "2"), SnmpValue())});
    QCOMPARE(r->errorStatus(0), int(SnmpRequest::WrongType));
    QVERIFY(m_stubs.at(2)->sets.isEmpty());
    QVERIFY(errors().contains(QStringLiteral("DynamicMibLeaf::commit_set_request|Can not translate SNMP value. Command id=38; value=NULL")));
    // A value of another syntax than the cell's never reaches the commit.
    m_format->getAnswer = COMMAND_OK;
    // Column 3.4 is an integer cell without asking command 46, as namesAndIntegersAreNotAsked
    // shows.
    r = ask(SnmpRequest::Set, {SnmpVarBind(parameterOid(1, "3.4"), SnmpValue::octetString("1"))});
    QCOMPARE(r->errorStatus(0), int(SnmpRequest::WrongType));
    QVERIFY(m_stubs.at(6)->sets.isEmpty());
}

// GetNext sees only the rows made by the same request. From kBase alone there is no row, so the
// answer is EndOfMibView. With parameter 12 also named, the first binding lands on that row and
// reads 9, and the second has nothing after it.
void TestDynamicMib::getNextFindsOnlyObjectsOfTheSameRequest()
{
    m_stubs.at(2)->getResult = result(0, 9);
    SnmpRequest* alone = ask(SnmpRequest::GetNext, {SnmpVarBind(SnmpOid::fromString(kBase))});
    QCOMPARE(alone->exception(0), SnmpRequest::EndOfMibView);
    SnmpRequest* together = ask(SnmpRequest::GetNext, {SnmpVarBind(SnmpOid::fromString(kBase)), SnmpVarBind(parameterOid(12, "2"))});
    QCOMPARE(together->answer(0).oid(), parameterOid(12, "2"));
    QCOMPARE(together->answer(0).value(), SnmpValue::integer32(9));
    QCOMPARE(together->exception(1), SnmpRequest::EndOfMibView);
}

void TestDynamicMib::slowCommandLeavesTheTableToOthers()
{
    // A set of command 41 is held in its processor, which keeps its mutex meanwhile; a get of 41
    // then waits for that mutex, and a get of 38 must still be answered.
    DynamicStub* threshold = m_stubs.at(3).get();
    DynamicStub* current = m_stubs.at(2).get();
    threshold->holdSets = true;
    threshold->getResult = result(0, 4);
    current->getResult = result(0, 9);
    SnmpRequest slowSet(1, SnmpRequest::Set, {SnmpVarBind(parameterOid(1, "3.1"), SnmpValue::integer32(5))});
    SnmpRequest sameCommand(2, SnmpRequest::Get, {SnmpVarBind(parameterOid(2, "3.1"))});
    SnmpRequest otherCommand(3, SnmpRequest::Get, {SnmpVarBind(parameterOid(3, "2"))});
    // Set by the second reader once its get returns; the release/acquire pairing makes its answer
    // visible to this thread.
    QAtomicInt otherAnswered;
    std::thread setting([&] {
        m_dispatcher->prepareSet(&slowSet, true);
        m_dispatcher->commitSet(&slowSet);
    });
    std::thread sameReading;
    std::thread otherReading;
    // Whatever the checks find, the held set goes on and every worker has ended before the test returns.
    auto joinAll = qScopeGuard([&] {
        threshold->gate.release();
        for (std::thread* worker : {&setting, &sameReading, &otherReading}) {
            if (worker->joinable())
                worker->join();
        }
    });
    // Waits until the set is inside setx holding the stub's mutex, so the get that follows must
    // block on that mutex.
    QVERIFY(threshold->setHeld.tryAcquire(1, 30000));
    sameReading = std::thread([&] { m_dispatcher->get(&sameCommand); });
    // getStarted is released before the mutex is taken, so this passes once the get has reached
    // command 41 even though it is still blocked.
    QVERIFY2(threshold->getStarted.tryAcquire(1, 30000), "a get waits for the table while a set is held");
    otherReading = std::thread([&] {
        m_dispatcher->get(&otherCommand);
        otherAnswered.storeRelease(1);
    });
    // otherCommand goes to command 38, whose stub mutex is free, so it must finish while both
    // calls to 41 are still stuck.
    QTRY_VERIFY2_WITH_TIMEOUT(otherAnswered.loadAcquire() == 1, "a get waits for the table while another get is held",
                              30000);
    // Once the checks have passed, the guard is dismissed and the gate released here, so all joins
    // finish before the results below are read.
    joinAll.dismiss();
    threshold->gate.release();
    setting.join();
    sameReading.join();
    otherReading.join();
    QCOMPARE(slowSet.errorStatus(0), 0);
    QCOMPARE(threshold->sets.size(), 1);
    // The Integer32 5 arrives as a long, as in setHandsTheValueOver.
    QCOMPARE(threshold->sets.at(0).value(), QVariant::fromValue(5L));
    QCOMPARE(sameCommand.answer(0), SnmpVarBind(parameterOid(2, "3.1"), SnmpValue::integer32(4)));
    QCOMPARE(otherCommand.answer(0), SnmpVarBind(parameterOid(3, "2"), SnmpValue::integer32(9)));
}

// A clone keeps the access and the syntax, but not the command id set on the original, which still
// reads 45.
void TestDynamicMib::cloneCarriesNoRowState()
{
    DynamicMibLeaf leaf(SnmpOid({1}), SnmpMibLeaf::ReadWrite, 5);
    leaf.setCommandId(45);
    leaf.setNodeValues({{"addr", "7"}});
    const std::unique_ptr<DynamicMibLeaf> copy(leaf.clone());
    QCOMPARE(copy->commandId(), 0);
    QCOMPARE(copy->syntax(), 5);
    QCOMPARE(copy->access(), SnmpMibLeaf::ReadWrite);
    QCOMPARE(leaf.commandId(), 45);
}

QTEST_GUILESS_MAIN(TestDynamicMib)
#include "tst_dynamicmib.moc"
