// The static MIB: the builder's 40 objects with their OIDs, kinds, initial values, command ids and
// access, and the three static tables' rows per request, served through the agent's own dispatcher
// against stand-in processors.
#include "tests/commands/stubprocessor.h"
#include "tests/model/logcollector.h"

#include "commands/processormanager.h"
#include "mib/armstaticmibbuilder.h"
#include "mib/mibbuilderitem.h"
#include "mib/routingmibtable.h"
#include "mib/stationsconfigurationstable.h"
#include "mib/trapmibtable.h"
#include "snmp/snmpdispatcher.h"
#include "snmp/snmpmibleaf.h"
#include "snmp/snmprequest.h"

#include <QtTest>

#include <memory>

namespace {

// Parent OID of every static object. All suffixes below are relative to it, and the dynamic table
// sits at kBase .4.
const QString kBase = QStringLiteral("1.3.6.1.4.1.52814.8");

// Builds a full OID from a suffix such as .1.3.1.1.5.0.
SnmpOid oid(const QString& suffix)
{
    return SnmpOid::fromString(kBase + suffix);
}

// Exposes the item hash.
class OpenBuilder : public ArmStaticMibBuilder
{
public:
    // Both build tests read this after build and expect 0, showing the item hash is empty once the
    // entries are handed out.
    int itemCount() const { return m_items.size(); }
};

// Adds no items, so build has nothing to hand out; it returns false and leaves the list empty.
class EmptyBuilder : public MibBuilder
{
protected:
    void buildOwn() override {}
};

// Entries are cast to QObject so their concrete class name can be read through the meta-object.
QObject* object(SnmpMibEntry* entry)
{
    return dynamic_cast<QObject*>(entry);
}

} // namespace

class TestStaticMib : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void fortyEntriesInTableOrder_data();
    void fortyEntriesInTableOrder();
    void tablesHaveTheirColumns();
    void buildAppendsBehindTheList();
    void builderWithoutItemsFails();
    void everyBuildMakesNewObjects();

    void trapRowPerDestination();
    void trapRowsOfOneRequestStay();
    void trapRowForAnyOidEndingInOneToTen();
    void routingRowsPerRequest();
    void routingIndexChecks_data();
    void routingIndexChecks();
    void routingCellAsksAndWrites();
    void routingCellRefusesOutOfByte_data();
    void routingCellRefusesOutOfByte();
    void stationRowsAndCell();

private:
    // Sends bindings through the dispatcher as the agent would. GET goes straight through. SET is
    // prepared, then committed only if the first binding has no error. Any other type goes as
    // GETNEXT. Each call replaces m_request, so the returned pointer lives only until the next
    // call.
    SnmpRequest* ask(SnmpRequest::Type type, const QList<SnmpVarBind>& bindings);
    SnmpRequest* get(const SnmpOid& oid) { return ask(SnmpRequest::Get, {SnmpVarBind(oid)}); }

    // The 40 entries from the one build in initTestCase. They are shared by all slots and deleted
    // in cleanupTestCase.
    QList<SnmpMibEntry*> m_built;
    // The three tables and the dispatcher over them are remade in init, so rows made in one slot
    // never reach the next.
    std::unique_ptr<TrapMibTable> m_traps;
    std::unique_ptr<RoutingMibTable> m_routing;
    std::unique_ptr<StationsConfigurationsTable> m_stations;
    std::unique_ptr<SnmpDispatcher> m_dispatcher;
    std::unique_ptr<SnmpRequest> m_request;
    // Rises across the whole run, so every request gets its own id.
    unsigned long m_nextId = 1;
    QList<std::shared_ptr<StubProcessor>> m_stubs;
    // Collects log records; cleared in init and read to see table rows being added and removed.
    std::unique_ptr<LogCollector> m_log;
};

void TestStaticMib::initTestCase()
{
    ArmStaticMibBuilder builder;
    QVERIFY(builder.build(m_built));
    // Trap destinations 1, 5 and 10 reach commands 8, 12 and 17, routing cells reach 26 and
    // station cells reach 34, as the slots below check.
    for (int command : {8, 12, 17, 26, 34}) {
        m_stubs << std::make_shared<StubProcessor>(command, false);
        ProcessorManager::instance()->registerProcessor(m_stubs.last().get());
    }
    m_log = std::make_unique<LogCollector>();
}

void TestStaticMib::cleanupTestCase()
{
    qDeleteAll(m_built);
}

void TestStaticMib::init()
{
    // These OIDs equal those of the builder's entries at positions 22, 21 and 38 in the list
    // below.
    m_traps = std::make_unique<TrapMibTable>(kBase + QStringLiteral(".1.3.1"));
    m_routing = std::make_unique<RoutingMibTable>(kBase + QStringLiteral(".1.2.1.2.1"));
    m_stations = std::make_unique<StationsConfigurationsTable>(kBase + QStringLiteral(".3.2"));
    m_dispatcher = std::make_unique<SnmpDispatcher>(
        QList<SnmpMibEntry*>{m_traps.get(), m_routing.get(), m_stations.get()});
    // Slots change these settings, so every stub goes back to answering 42 with COMMAND_OK and
    // forgets earlier requests and counts.
    for (const auto& stub : qAsConst(m_stubs)) {
        stub->values.clear();
        stub->requests.clear();
        stub->getValue = QStringLiteral("42");
        stub->getAnswer = COMMAND_OK;
        stub->setAnswer = COMMAND_OK;
        stub->gets = 0;
        stub->sets = 0;
    }
    m_log->clear();
}

SnmpRequest* TestStaticMib::ask(SnmpRequest::Type type, const QList<SnmpVarBind>& bindings)
{
    m_request = std::make_unique<SnmpRequest>(m_nextId++, type, bindings);
    switch (type) {
    case SnmpRequest::Get:
        m_dispatcher->get(m_request.get());
        break;
    case SnmpRequest::Set:
        m_dispatcher->prepareSet(m_request.get(), true);
        // A SET refused in prepare stops here and keeps its error; commitSet is never called for
        // it.
        if (m_request->errorStatus(0) == SnmpRequest::NoError)
            m_dispatcher->commitSet(m_request.get());
        break;
    default:
        m_dispatcher->getNext(m_request.get());
        break;
    }
    return m_request.get();
}

void TestStaticMib::fortyEntriesInTableOrder_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("initial");

    struct Row
    {
        const char* suffix;
        const char* kind;
        int command;
        bool writable;
        const char* initial;
    };
    // Expected entries in the builder's order, not OID order: .1.4.99 comes before .1.2.2, and the
    // routing table comes after .1.2.1.1.0. Tables have command 0 and no initial value. Two quote
    // marks are the printable form of an empty string.
    const Row rows[] = {
        {".1.1.1.0", "IpAddrMibEntry", 1, true, "0.0.0.0"},
        {".1.1.2.0", "IpAddrMibEntry", 2, true, "255.255.255.0"},
        {".1.1.3.0", "IpAddrMibEntry", 3, true, "0.0.0.0"},
        {".1.1.4.0", "IntMibEntry", 4, true, "0"},
        {".1.1.5.0", "IntMibEntry", 5, true, "0"},
        {".1.1.6.0", "StringMibEntry", 6, true, "\"\""},
        {".1.1.7.0", "IntMibEntry", 7, true, "0"},
        {".1.4.1.0", "IntMibEntry", 20, true, "0"},
        {".1.4.2.0", "StringMibEntry", 48, true, "\"\""},
        {".1.4.3.0", "StringMibEntry", 50, true, "\"\""},
        {".1.4.4.0", "StringMibEntry", 51, true, "\"\""},
        {".1.4.5.0", "StringMibEntry", 52, true, "\"\""},
        {".1.4.6.0", "IntMibEntry", 56, true, "0"},
        {".1.4.8.0", "IntMibEntry", 58, true, "0"},
        {".1.4.99.0", "IntMibEntry", 49, true, "0"},
        {".1.2.2.0", "StringMibEntry", 21, true, "\"\""},
        {".1.2.3.0", "IntMibEntry", 24, true, "0"},
        {".1.2.4.0", "IntMibEntry", 23, true, "0"},
        {".1.2.5.0", "IntMibEntry", 22, true, "0"},
        {".1.2.6.0", "IntMibEntry", 54, true, "0"},
        {".1.2.1.1.0", "IntMibEntry", 25, true, "0"},
        {".1.2.1.2.1", "RoutingMibTable", 0, true, ""},
        {".1.3.1", "TrapMibTable", 0, true, ""},
        {".1.3.1.2.1.0", "StringMibEntry", 61, false, "\"\""},
        {".1.3.1.2.2.0", "StringMibEntry", 63, false, "\"\""},
        {".1.3.1.3.0", "IntMibEntry", 59, true, "0"},
        {".1.3.1.4.0", "IntMibEntry", 60, true, "0"},
        {".1.3.2.0", "IntMibEntry", 18, true, "0"},
        {".1.3.3.0", "IntMibEntry", 19, true, "0"},
        {".2.1.0", "IntMibEntry", 27, true, "0"},
        {".2.2.0", "IntMibEntry", 28, true, "0"},
        {".2.3.0", "IntMibEntry", 29, true, "0"},
        {".2.4.0", "IntMibEntry", 30, true, "0"},
        {".2.5.0", "IntMibEntry", 31, true, "0"},
        {".2.6.0", "IntMibEntry", 32, true, "0"},
        {".2.7.0", "StringMibEntry", 53, true, "\"\""},
        {".2.8.0", "IntMibEntry", 55, true, "0"},
        {".3.1.0", "StringMibEntry", 33, false, "\"\""},
        {".3.2", "StationsConfigurationsTable", 0, false, ""},
        {".4", "DynamicMibTable", 0, true, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        // Each tag begins with the entry's two-digit position, which the test reads back to find
        // the entry.
        QTest::addRow("%02d %s", n++, row.suffix)
            << QString::fromLatin1(row.suffix) << QString::fromLatin1(row.kind) << row.command << row.writable
            << QString::fromLatin1(row.initial);
    }
}

void TestStaticMib::fortyEntriesInTableOrder()
{
    QFETCH(QString, suffix);
    QFETCH(QString, kind);
    QFETCH(int, command);
    QFETCH(bool, writable);
    QFETCH(QString, initial);
    QCOMPARE(m_built.size(), 40);
    // For example, the tag 21 .1.2.1.2.1 gives index 21, so the routing table is m_built.at(21).
    const int index = QString::fromLatin1(QTest::currentDataTag()).left(2).toInt();
    SnmpMibEntry* entry = m_built.at(index);
    QCOMPARE(entry->oid().toString(), kBase + suffix);
    QCOMPARE(QString::fromLatin1(object(entry)->metaObject()->className()), kind);
    // Every entry, tables included, is a TarvexMibEntry; tables report command 0.
    QCOMPARE(int(dynamic_cast<TarvexMibEntry*>(entry)->commandId()), command);
    // Tables have no single access or value, so only leaves are checked further.
    if (entry->kind() == SnmpMibEntry::Table)
        return;
    const SnmpMibLeaf* leaf = static_cast<SnmpMibLeaf*>(entry);
    QCOMPARE(leaf->access(), writable ? SnmpMibLeaf::ReadWrite : SnmpMibLeaf::ReadOnly);
    QCOMPARE(leaf->value().toPrintable(), initial);
}

void TestStaticMib::tablesHaveTheirColumns()
{
    // Positions 21, 22 and 38 are the routing, trap and station tables in the list above.
    auto table = [this](int index) { return static_cast<SnmpMibTable*>(m_built.at(index)); };
    SnmpMibTable* routing = table(21);
    QCOMPARE(routing->columnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        // A column's OID is just its column number, 1 to 3, relative to the table.
        QCOMPARE(routing->column(column)->oid(), SnmpOid({quint32(column + 1)}));
        QCOMPARE(routing->column(column)->access(), SnmpMibLeaf::ReadWrite);
        QCOMPARE(routing->column(column)->value(), SnmpValue::integer32(0));
        // All three routing columns use command 26; the column is sent with each request, as
        // routingCellAsksAndWrites shows.
        QCOMPARE(int(dynamic_cast<TarvexMibEntry*>(routing->column(column))->commandId()), 26);
    }
    SnmpMibTable* traps = table(22);
    QCOMPARE(traps->columnCount(), 1);
    QCOMPARE(traps->column(0)->access(), SnmpMibLeaf::ReadWrite);
    QCOMPARE(traps->column(0)->value(), SnmpValue::octetString("0.0.0.0"));
    SnmpMibTable* stations = table(38);
    QCOMPARE(stations->columnCount(), 1);
    QCOMPARE(stations->column(0)->access(), SnmpMibLeaf::ReadOnly);
    // The station column is read-only, starts empty and uses command 34.
    QCOMPARE(stations->column(0)->value(), SnmpValue::octetString(QByteArray()));
    QCOMPARE(int(dynamic_cast<TarvexMibEntry*>(stations->column(0))->commandId()), 34);
}

void TestStaticMib::buildAppendsBehindTheList()
{
    // An entry already in the list must stay first; build appends its 40 entries after it, giving
    // 41.
    auto* first = new TrapMibTable(kBase + QStringLiteral(".9"));
    QList<SnmpMibEntry*> entries{first};
    OpenBuilder builder;
    QVERIFY(builder.build(entries));
    QCOMPARE(entries.size(), 41);
    QCOMPARE(entries.first(), static_cast<SnmpMibEntry*>(first));
    QCOMPARE(entries.at(1)->oid(), oid(QStringLiteral(".1.1.1.0")));
    QCOMPARE(builder.itemCount(), 0);
    qDeleteAll(entries);
}

void TestStaticMib::builderWithoutItemsFails()
{
    QList<SnmpMibEntry*> entries;
    EmptyBuilder builder;
    QVERIFY(!builder.build(entries));
    QVERIFY(entries.isEmpty());
}

void TestStaticMib::everyBuildMakesNewObjects()
{
    OpenBuilder builder;
    QList<SnmpMibEntry*> first;
    QList<SnmpMibEntry*> second;
    QVERIFY(builder.build(first));
    QCOMPARE(builder.itemCount(), 0);
    QVERIFY(builder.build(second));
    QCOMPARE(builder.itemCount(), 0);
    QCOMPARE(second.size(), 40);
    for (int i = 0; i < 40; ++i) {
        // A second build gives new objects at the same OIDs and in the same order.
        QVERIFY(first.at(i) != second.at(i));
        QCOMPARE(first.at(i)->oid(), second.at(i)->oid());
    }
    // The two sets are independent: one goes, the other still answers.
    qDeleteAll(first);
    // Only the second set, with the first one deleted, serves this GET of trap destination 5. The
    // stub's 42 comes back as an octet string.
    SnmpDispatcher dispatcher(second);
    SnmpRequest request(1, SnmpRequest::Get, {SnmpVarBind(oid(QStringLiteral(".1.3.1.1.5.0")))});
    dispatcher.get(&request);
    QCOMPARE(request.answer(0).value(), SnmpValue::octetString("42"));
    qDeleteAll(second);
}

void TestStaticMib::trapRowPerDestination()
{
    // Destination 5 is served by the second stub, command 12, which is asked once. The new row is
    // logged with its full OID.
    SnmpRequest* request = get(oid(QStringLiteral(".1.3.1.1.5.0")));
    QCOMPARE(request->answer(0).value(), SnmpValue::octetString("42"));
    QCOMPARE(m_stubs.at(1)->gets.loadRelaxed(), 1);
    QVERIFY(m_log->records().contains(QStringLiteral("TrapMibTable::update|Added row with OID:") + kBase
                                      + QStringLiteral(".1.3.1.1.5.0")));

    // Destination 11 is outside 1 to 10, so there is no command and no row, and the answer is
    // NoSuchInstance. The log names the OID without its final 0.
    request = get(oid(QStringLiteral(".1.3.1.1.11.0")));
    QCOMPARE(request->exception(0), SnmpRequest::NoSuchInstance);
    QCOMPARE(m_traps->rowCount(), 0);
    QVERIFY(m_log->records().contains(QStringLiteral("TrapMibTable::update|Can not get trap command for OID:") + kBase
                                      + QStringLiteral(".1.3.1.1.11")));
    // The row of the earlier request went with its cell.
    QVERIFY(m_log->records().contains(QStringLiteral("TrapMibTable::update|Removing row with OID:") + kBase
                                      + QStringLiteral(".1.3.1.1.5.0")));
}

void TestStaticMib::trapRowsOfOneRequestStay()
{
    // Destinations 1 and 10 in one request make two rows, each asking its own command once.
    SnmpRequest* request = ask(SnmpRequest::Get, {SnmpVarBind(oid(QStringLiteral(".1.3.1.1.1.0"))),
                                                  SnmpVarBind(oid(QStringLiteral(".1.3.1.1.10.0")))});
    QCOMPARE(m_traps->rowCount(), 2);
    QCOMPARE(request->answer(0).value(), SnmpValue::octetString("42"));
    QCOMPARE(request->answer(1).value(), SnmpValue::octetString("42"));
    QCOMPARE(m_stubs.at(0)->gets.loadRelaxed(), 1);
    QCOMPARE(m_stubs.at(2)->gets.loadRelaxed(), 1);
    // Asked again for the same request, the table keeps its rows as they are.
    m_log->clear();
    m_traps->update(request);
    QCOMPARE(m_traps->rowCount(), 2);
    QVERIFY(m_log->records().isEmpty());
}

void TestStaticMib::trapRowForAnyOidEndingInOneToTen()
{
    // A GETNEXT at the table's own OID (last arc 1) makes the row of destination 1 and walks into it.
    SnmpRequest* request = ask(SnmpRequest::GetNext, {SnmpVarBind(oid(QStringLiteral(".1.3.1")))});
    // GETNEXT returns the new row's first cell, .1.3.1.1.1.0.
    QCOMPARE(request->answer(0).oid(), oid(QStringLiteral(".1.3.1.1.1.0")));
    // From destination 1 the trap table holds nothing after it; the station table, which looks at
    // every OID too, makes its row 1 from the same OID.
    request = ask(SnmpRequest::GetNext, {SnmpVarBind(oid(QStringLiteral(".1.3.1.1.1.0")))});
    QCOMPARE(m_traps->rowCount(), 1);
    // The answer is the cell of station 1, at .3.2.1.1.0.
    QCOMPARE(request->answer(0).oid(), oid(QStringLiteral(".3.2.1.1.0")));
    // An OID of another object in a request that reaches the table makes a row as well.
    ask(SnmpRequest::Get, {SnmpVarBind(oid(QStringLiteral(".1.3.1.1.2.0"))), SnmpVarBind(oid(QStringLiteral(".1.1.3.0")))});
    // .1.1.3.0 is not a trap object, but the arc before its final 0 is 3, so destination 3 gets a
    // row next to destination 2.
    QVERIFY(m_traps->findCell(oid(QStringLiteral(".1.3.1.1.2.0"))));
    QVERIFY(m_traps->findCell(oid(QStringLiteral(".1.3.1.1.3.0"))));
}

void TestStaticMib::routingRowsPerRequest()
{
    // The OID reads as table, column 2, 1, station 7, 0. This single GET makes cells for all three
    // columns of station 7.
    SnmpRequest* request = get(oid(QStringLiteral(".1.2.1.2.1.2.1.7.0")));
    QCOMPARE(request->answer(0).value(), SnmpValue::integer32(42));
    QCOMPARE(m_stubs.at(3)->gets.loadRelaxed(), 1);
    for (int column = 1; column <= 3; ++column)
        QVERIFY(m_routing->findCell(oid(QStringLiteral(".1.2.1.2.1.%1.1.7.0").arg(column))));
    get(oid(QStringLiteral(".1.2.1.2.1.1.1.8.0")));
    for (int column = 1; column <= 3; ++column)
        QVERIFY(!m_routing->findCell(oid(QStringLiteral(".1.2.1.2.1.%1.1.7.0").arg(column))));
}

void TestStaticMib::routingIndexChecks_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("row");
    // A row needs a column from 1 to 3 and a station from 1 to 254. The final 0 may be left out,
    // and the table OID alone makes no row.
    QTest::newRow("column 3, station 254") << ".1.2.1.2.1.3.1.254.0" << true;
    QTest::newRow("without final 0") << ".1.2.1.2.1.1.1.5" << true;
    QTest::newRow("station 0") << ".1.2.1.2.1.1.1.0.0" << false;
    QTest::newRow("station 255") << ".1.2.1.2.1.1.1.255.0" << false;
    QTest::newRow("column 4") << ".1.2.1.2.1.4.1.5.0" << false;
    QTest::newRow("the table itself") << ".1.2.1.2.1" << false;
}

void TestStaticMib::routingIndexChecks()
{
    QFETCH(QString, suffix);
    QFETCH(bool, row);
    SnmpRequest request(m_nextId++, SnmpRequest::Get, {SnmpVarBind(oid(suffix))});
    // update is called directly so row creation can be checked without the dispatcher.
    m_routing->update(&request);
    QCOMPARE(m_routing->rowCount(), row ? 1 : 0);
}

void TestStaticMib::routingCellAsksAndWrites()
{
    get(oid(QStringLiteral(".1.2.1.2.1.2.1.7.0")));
    QCOMPARE(m_stubs.at(3)->requests.size(), 1);
    // The GET passes the stub the station and then the column, {7, 2}; the SET below adds the new
    // value, {7, 2, 255}.
    QCOMPARE(m_stubs.at(3)->requests.first().value<QList<int>>(), QList<int>({7, 2}));
    SnmpRequest* request =
        ask(SnmpRequest::Set, {SnmpVarBind(oid(QStringLiteral(".1.2.1.2.1.2.1.7.0")), SnmpValue::integer32(255))});
    QCOMPARE(request->errorStatus(0), int(SnmpRequest::NoError));
    QCOMPARE(m_stubs.at(3)->values.size(), 1);
    QCOMPARE(m_stubs.at(3)->values.first().value<QList<int>>(), QList<int>({7, 2, 255}));
    // A busy answer from the stub turns the SET into NoAccess.
    m_stubs.at(3)->setAnswer = COMMAND_BUSY;
    request = ask(SnmpRequest::Set, {SnmpVarBind(oid(QStringLiteral(".1.2.1.2.1.1.1.7.0")), SnmpValue::integer32(3))});
    m_stubs.at(3)->setAnswer = COMMAND_OK;
    QCOMPARE(request->errorStatus(0), int(SnmpRequest::NoAccess));
    // A reply that is not a number gives a null value rather than an integer.
    m_stubs.at(3)->getValue = QStringLiteral("not a number");
    request = get(oid(QStringLiteral(".1.2.1.2.1.3.1.9.0")));
    QVERIFY(request->answer(0).value().isNull());
}

void TestStaticMib::routingCellRefusesOutOfByte_data()
{
    QTest::addColumn<SnmpValue>("value");
    // Values outside 0 to 255, or values that are not integers, fail the prepare with WrongType,
    // so the stub's set is never called.
    QTest::newRow("256") << SnmpValue::integer32(256);
    QTest::newRow("-1") << SnmpValue::integer32(-1);
    QTest::newRow("text") << SnmpValue::octetString("7");
}

void TestStaticMib::routingCellRefusesOutOfByte()
{
    QFETCH(SnmpValue, value);
    SnmpRequest* request = ask(SnmpRequest::Set, {SnmpVarBind(oid(QStringLiteral(".1.2.1.2.1.2.1.7.0")), value)});
    QCOMPARE(request->errorStatus(0), int(SnmpRequest::WrongType));
    QCOMPARE(m_stubs.at(3)->sets.loadRelaxed(), 0);
}

void TestStaticMib::stationRowsAndCell()
{
    // A station reply is passed on as its UTF-8 bytes, non-Latin text included. The stub is asked
    // with the station number 254.
    m_stubs.at(4)->getValue = QStringLiteral("0xb/0x1/online/ok,Узел");
    SnmpRequest* request = get(oid(QStringLiteral(".3.2.1.254.0")));
    QCOMPARE(request->answer(0).value(), SnmpValue::octetString(QStringLiteral("0xb/0x1/online/ok,Узел").toUtf8()));
    QCOMPARE(m_stubs.at(4)->requests.first(), QVariant(254));
    // A text with a zero character ends there.
    m_stubs.at(4)->getValue = QString(QStringLiteral("ok,") + QChar(0) + QStringLiteral("rest"));
    QCOMPARE(get(oid(QStringLiteral(".3.2.1.254.0")))->answer(0).value(), SnmpValue::octetString("ok,"));
    // COMMAND_ERROR from the stub becomes ResourceUnavailable.
    m_stubs.at(4)->getAnswer = COMMAND_ERROR;
    QCOMPARE(get(oid(QStringLiteral(".3.2.1.254.0")))->errorStatus(0), int(SnmpRequest::ResourceUnavailable));
    m_stubs.at(4)->getAnswer = COMMAND_OK;
    // Station 0 or 255, a missing station, or the table OID alone makes no station row.
    for (const char* none : {".3.2.1.0.0", ".3.2.1.255.0", ".3.2.1", ".3.2"}) {
        SnmpRequest other(m_nextId++, SnmpRequest::Get, {SnmpVarBind(oid(QString::fromLatin1(none)))});
        m_stations->update(&other);
        QCOMPARE(m_stations->rowCount(), 0);
    }
    // The station column is read-only, so a SET gets NotWritable.
    request = ask(SnmpRequest::Set, {SnmpVarBind(oid(QStringLiteral(".3.2.1.5.0")), SnmpValue::octetString("x"))});
    QCOMPARE(request->errorStatus(0), int(SnmpRequest::NotWritable));
}

QTEST_MAIN(TestStaticMib)
#include "tst_staticmib.moc"
