// Unit tests of the SNMP layer's value classes, tables, request routing and worker pool.
#include "snmp/snmpdispatcher.h"
#include "snmp/snmpmibleaf.h"
#include "snmp/snmpmibtable.h"
#include "snmp/snmpoid.h"
#include "snmp/snmprequest.h"
#include "snmp/snmpvalue.h"
#include "snmp/snmpworkerpool.h"

#include <QAtomicInt>
#include <QEventLoop>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// Turns a dotted literal into an OID for fixtures; the parse flag is only checked by Q_ASSERT,
// which is compiled out in release builds.
SnmpOid oid(const char* text)
{
    bool ok = false;
    SnmpOid o = SnmpOid::fromString(QString::fromLatin1(text), &ok);
    Q_ASSERT(ok);
    return o;
}

// A leaf with a fixed answer: a value, no value, or an error status.
class FixedLeaf : public SnmpMibLeaf
{
public:
    // A zero getError or commitStatus means the base leaf's behaviour is used; a nonzero getError
    // is reported for every GET of this leaf, and a nonzero commitStatus is returned instead of
    // committing.
    FixedLeaf(const SnmpOid& o, Access access, const SnmpValue& v, int getError = 0, int commitStatus = 0)
        : SnmpMibLeaf(o, access, v), m_getError(getError), m_commitStatus(commitStatus)
    {
    }
    // The copy keeps both error settings, so a clone answers exactly like the original.
    SnmpMibLeaf* clone() const override { return new FixedLeaf(*this); }
    void getRequest(SnmpRequest* request, int index) override
    {
        if (m_getError)
            request->error(index, m_getError);
        else
            SnmpMibLeaf::getRequest(request, index);
    }
    int commitSetRequest(SnmpRequest* request, int index) override
    {
        // Counted before the status check, so failing commits count too; commitStopsAtFirstError
        // uses this to see that the first leaf was tried and the second was not.
        commits.ref();
        if (m_commitStatus)
            return m_commitStatus;
        return SnmpMibLeaf::commitSetRequest(request, index);
    }
    // Shared by every FixedLeaf and never reset; routing expects 0 because QtTest runs slots in
    // declaration order and it is the first test that commits.
    static QAtomicInt commits;

private:
    int m_getError;
    int m_commitStatus;
};
QAtomicInt FixedLeaf::commits;

// Rows made per request from the last arc of each requested OID (1..3).
class EchoTable : public SnmpMibTable
{
public:
    // The single column 1 is read-write, and every cell it makes holds the string "cell".
    explicit EchoTable(const SnmpOid& o) : SnmpMibTable(o)
    {
        addColumn(new FixedLeaf(SnmpOid{1}, SnmpMibLeaf::ReadWrite, SnmpValue::octetString("cell")));
    }
    // Rows are rebuilt only when the request id changes, so several lookups for one request share
    // one row set; in routing's GET (id 1) update runs twice but builds rows once.
    void update(SnmpRequest* request) override
    {
        ++updates;
        // haveId covers the first call, because lastId starts at 0 and a first request with id 0
        // would otherwise be taken as already handled.
        if (haveId && request->requestId() == lastId)
            return;
        haveId = true;
        lastId = request->requestId();
        for (SnmpMibTableRow* r : rows())
            r->clear();
        for (int i = 0; i < request->subrequests(); ++i) {
            const SnmpOid o = request->oid(i);
            // Only the last arc is used, and only 1 to 3: 1.3.1.1.2 gives row 2, while 1.3.1.1.7
            // or an empty OID adds no row.
            if (!o.isEmpty() && o.last() >= 1 && o.last() <= 3)
                addRow(SnmpOid{o.last()});
        }
    }
    int updates = 0;
    unsigned long lastId = 0;
    bool haveId = false;
};

// Builds var binds with no value, as GET and GETNEXT requests carry.
QList<SnmpVarBind> binds(std::initializer_list<const char*> oids)
{
    QList<SnmpVarBind> out;
    for (const char* o : oids)
        out << SnmpVarBind(oid(o));
    return out;
}

} // namespace

class TstSnmpLayer : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives input text, whether parsing succeeds and the expected printout; failures
    // print empty, and 4294967295 is the largest arc because 4294967296 does not fit in 32 bits.
    void oidParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("printed");
        QTest::newRow("plain") << "1.3.6.1" << true << "1.3.6.1";
        QTest::newRow("leading dot") << ".1.3.6.1" << true << "1.3.6.1";
        QTest::newRow("max arc") << "1.4294967295" << true << "1.4294967295";
        QTest::newRow("arc too big") << "1.4294967296" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("double dot") << "1..3" << false << "";
        QTest::newRow("trailing dot") << "1.3." << false << "";
        QTest::newRow("letters") << "1.3.a" << false << "";
        QTest::newRow("sign") << "1.-3" << false << "";
    }

    void oidParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, printed);
        // good starts as the opposite of the expected result, so the compare fails if fromString
        // never sets the flag.
        bool good = !ok;
        const SnmpOid o = SnmpOid::fromString(text, &good);
        QCOMPARE(good, ok);
        QCOMPARE(o.toString(), printed);
    }

    void oidOrderAndCuts()
    {
        QVERIFY(oid("1.3.6") < oid("1.3.6.0"));
        QVERIFY(oid("1.3.6.1") < oid("1.3.7"));
        QVERIFY(oid("1.3.10") > oid("1.3.9.9"));
        QVERIFY(oid("1.3.6.1.4").startsWith(oid("1.3.6")));
        QVERIFY(!oid("1.3.6").startsWith(oid("1.3.6.1")));
        QCOMPARE(oid("1.2.3.4.5").cutLeft(2), oid("3.4.5"));
        QCOMPARE(oid("1.2.3.4.5").cutRight(2), oid("1.2.3"));
        // Cutting more arcs than exist gives the empty OID.
        QCOMPARE(oid("1.2").cutRight(5), SnmpOid());
        QCOMPARE(SnmpOid(oid("1.2")).append(oid("3.4")), oid("1.2.3.4"));
    }

    void values()
    {
        QCOMPARE(SnmpValue().syntax(), int(SnmpValue::Null));
        QCOMPARE(SnmpValue::integer32(-7).toInt32(), -7);
        // Syntax codes are the SNMP ASN.1 tags: 2 INTEGER, 64 IpAddress, 65 Counter32, 66
        // Gauge32/Unsigned32, 67 TimeTicks, 68 Opaque, 70 Counter64.
        QCOMPARE(SnmpValue::integer32(-7).syntax(), 2);
        QCOMPARE(SnmpValue::gauge32(4000000000u).toUInt32(), 4000000000u);
        QCOMPARE(SnmpValue::unsigned32(1).syntax(), 66);
        QCOMPARE(SnmpValue::counter32(1).syntax(), 65);
        QCOMPARE(SnmpValue::timeTicks(1).syntax(), 67);
        // 2^32 + 5 splits into high word 1 and low word 5.
        const SnmpValue c64 = SnmpValue::counter64((quint64(1) << 32) + 5);
        QCOMPARE(c64.syntax(), 70);
        QCOMPARE(c64.counter64High(), 1u);
        QCOMPARE(c64.counter64Low(), 5u);
        QCOMPARE(SnmpValue::opaque(QByteArray("\x3F\x80\x00\x00", 4)).toByteArray(), QByteArray("\x3F\x80\x00\x00", 4));
        QCOMPARE(SnmpValue::opaque(QByteArray()).syntax(), 68);
        QCOMPARE(SnmpValue::objectId(oid("1.3.6")).toOid(), oid("1.3.6"));
        bool ok = false;
        const SnmpValue ip = SnmpValue::ipAddressFromText("192.168.1.2", &ok);
        QVERIFY(ok);
        QCOMPARE(ip.syntax(), 64);
        QCOMPARE(ip.toByteArray(), QByteArray("\xC0\xA8\x01\x02", 4));
        QCOMPARE(ip.toHostAddress(), QHostAddress("192.168.1.2"));
        // Three parts or a part of 256 give a null value with ok false; an IPv6 address does not
        // fit the four-byte type and also gives null.
        QVERIFY(SnmpValue::ipAddressFromText("192.168.1", &ok).isNull());
        QVERIFY(!ok);
        QVERIFY(SnmpValue::ipAddressFromText("256.1.1.1").isNull());
        QVERIFY(SnmpValue::ipAddress(QHostAddress("::1")).isNull());
        // wrong starts true, so the check proves toInt32 clears it for a string value.
        bool wrong = true;
        SnmpValue::octetString("5").toInt32(&wrong);
        QVERIFY(!wrong);
    }

    void tableRows()
    {
        // A cell OID is table OID, column arc, row index: column 2 of row 5.0 is 1.3.9.2.5.0.
        SnmpMibTable table(oid("1.3.9"));
        table.addColumn(new SnmpMibLeaf(SnmpOid{1}, SnmpMibLeaf::ReadOnly, SnmpValue::integer32(1)));
        table.addColumn(new SnmpMibLeaf(SnmpOid{2}, SnmpMibLeaf::ReadOnly, SnmpValue::integer32(2)));
        SnmpMibTableRow* r5 = table.addRow(oid("5.0"));
        table.addRow(oid("2.0"));
        QCOMPARE(r5->count(), 2);
        QCOMPARE(r5->getNth(0)->oid(), oid("1.3.9.1.5.0"));
        QCOMPARE(r5->getNth(1)->oid(), oid("1.3.9.2.5.0"));
        // Column-major order of the instances.
        QCOMPARE(table.findNextCell(oid("1.3.9"))->oid(), oid("1.3.9.1.2.0"));
        // Within a column rows sort by index, so 2.0 comes before 5.0 although 5.0 was added
        // first; after column 1's last row the walk moves to column 2.
        QCOMPARE(table.findNextCell(oid("1.3.9.1.2.0"))->oid(), oid("1.3.9.1.5.0"));
        QCOMPARE(table.findNextCell(oid("1.3.9.1.5.0"))->oid(), oid("1.3.9.2.2.0"));
        QVERIFY(!table.findNextCell(oid("1.3.9.2.5.0")));
        // Emptied rows stay but serve nothing; adding the index again refills them.
        for (int n = r5->count() - 1; n >= 0; --n)
            r5->remove(n);
        QCOMPARE(table.rowCount(), 2);
        QVERIFY(!table.findCell(oid("1.3.9.1.5.0")));
        // Adding an index that already has a row returns that same row object.
        QCOMPARE(table.addRow(oid("5.0")), r5);
        QVERIFY(table.findCell(oid("1.3.9.2.5.0")));
        table.clear();
        QCOMPARE(table.rowCount(), 0);
        // After clear even the shortest prefix has no successor.
        QVERIFY(!table.findNextCell(oid("1")));
    }

    void routing()
    {
        // The scalar 1.3.1.2.1.0 lies inside the table's subtree, which lets the test check that
        // the longer registration wins.
        EchoTable* table = new EchoTable(oid("1.3.1"));
        QList<SnmpMibEntry*> entries{
            new FixedLeaf(oid("1.1.1.0"), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(11)),
            table,
            new FixedLeaf(oid("1.3.1.2.1.0"), SnmpMibLeaf::ReadOnly, SnmpValue::octetString("under")),
            new FixedLeaf(oid("1.4.0"), SnmpMibLeaf::ReadOnly, SnmpValue()), // answers without a value
            new FixedLeaf(oid("1.5.0"), SnmpMibLeaf::ReadOnly, SnmpValue::integer32(15), SnmpRequest::NoAccess),
        };
        // Its OID is already registered, so the dispatcher keeps the first leaf and lists this one
        // in rejected(); it stays in entries and is deleted with them.
        SnmpMibLeaf* taken = new FixedLeaf(oid("1.1.1.0"), SnmpMibLeaf::ReadOnly, SnmpValue::integer32(0));
        entries << taken;
        SnmpDispatcher d(entries);
        QCOMPARE(d.rejected(), QList<SnmpMibEntry*>{taken});

        // Expected by index: row 2 exists; row 7 is outside 1..3 so NoSuchInstance; 1.9 matches no
        // entry so NoSuchObject; the value-less leaf gives NoSuchInstance; the error leaf's status
        // goes to errorStatus.
        SnmpRequest get(1, SnmpRequest::Get,
                        binds({"1.1.1.0", "1.3.1.1.2", "1.3.1.2.1.0", "1.3.1.1.7", "1.9", "1.4.0", "1.5.0"}));
        d.get(&get);
        QCOMPARE(get.answer(0).value(), SnmpValue::integer32(11));
        QCOMPARE(get.answer(1).oid(), oid("1.3.1.1.2"));
        QCOMPARE(get.answer(1).value(), SnmpValue::octetString("cell"));
        // The scalar below the table answers its own OID (longest match).
        QCOMPARE(get.answer(2).value(), SnmpValue::octetString("under"));
        QCOMPARE(get.exception(3), SnmpRequest::NoSuchInstance);
        QCOMPARE(get.exception(4), SnmpRequest::NoSuchObject);
        QCOMPARE(get.exception(5), SnmpRequest::NoSuchInstance);
        QCOMPARE(get.errorStatus(6), int(SnmpRequest::NoAccess));
        QCOMPARE(table->updates, 2); // twice for the same request, rows made once
        QCOMPARE(table->rowCount(), 1); // only 1.3.1.1.2 names a row (2)

        SnmpRequest next(2, SnmpRequest::GetNext, binds({"1.1.1.0", "1.3.1.1.1", "1.3.1.1.3", "1.3.1.2.1.0", "1.5.0"}));
        d.getNext(&next);
        QCOMPARE(next.answer(0).oid(), oid("1.3.1.1.1")); // rows 1 and 3 of this request
        QCOMPARE(next.answer(1).oid(), oid("1.3.1.1.3"));
        QCOMPARE(next.answer(2).oid(), oid("1.3.1.2.1.0"));
        // 1.4.0 has no value and is passed over; 1.5.0 refuses.
        QCOMPARE(next.errorStatus(3), int(SnmpRequest::NoAccess));
        QCOMPARE(next.exception(4), SnmpRequest::EndOfMibView);

        SnmpRequest inclusive(3, SnmpRequest::GetNext, binds({"1.1.1.0"}));
        // The flag makes bind 0 inclusive, so an existing OID answers itself instead of its
        // successor.
        d.getNext(&inclusive, {true});
        QCOMPARE(inclusive.answer(0).oid(), oid("1.1.1.0"));

        // Prepare outcomes: writable scalar accepted, read-only scalar NotWritable, integer into
        // the string column WrongType, string into row 3 accepted, row 9 cannot be created so
        // NoCreation, unregistered 1.8.0 NotWritable.
        QList<SnmpVarBind> writes{{oid("1.1.1.0"), SnmpValue::integer32(5)},
                                  {oid("1.3.1.2.1.0"), SnmpValue::octetString("x")},
                                  {oid("1.3.1.1.2"), SnmpValue::integer32(1)},
                                  {oid("1.3.1.1.3"), SnmpValue::octetString("y")},
                                  {oid("1.3.1.1.9"), SnmpValue::octetString("z")},
                                  {oid("1.8.0"), SnmpValue::integer32(1)}};
        SnmpRequest prepare(4, SnmpRequest::Set, writes);
        // The second argument permits writing; with false, as below, even the read-write scalar
        // answers NoAccess, and preparing commits nothing.
        d.prepareSet(&prepare, true);
        QCOMPARE(prepare.errorStatus(0), int(SnmpRequest::NoError));
        QCOMPARE(prepare.errorStatus(1), int(SnmpRequest::NotWritable));
        QCOMPARE(prepare.errorStatus(2), int(SnmpRequest::WrongType));
        QCOMPARE(prepare.errorStatus(3), int(SnmpRequest::NoError));
        QCOMPARE(prepare.errorStatus(4), int(SnmpRequest::NoCreation));
        QCOMPARE(prepare.errorStatus(5), int(SnmpRequest::NotWritable));
        SnmpRequest readOnly(5, SnmpRequest::Set, writes.mid(0, 1));
        d.prepareSet(&readOnly, false);
        QCOMPARE(readOnly.errorStatus(0), int(SnmpRequest::NoAccess));
        QCOMPARE(FixedLeaf::commits.loadAcquire(), 0);

        // Only the two writes that passed preparation are committed; each leaf counts one commit
        // and the scalar ends up holding 5.
        SnmpRequest commit(6, SnmpRequest::Set, {writes.at(0), writes.at(3)});
        d.commitSet(&commit);
        QCOMPARE(FixedLeaf::commits.loadAcquire(), 2);
        QCOMPARE(static_cast<SnmpMibLeaf*>(entries.at(0))->value(), SnmpValue::integer32(5));

        qDeleteAll(entries);
    }

    void commitStopsAtFirstError()
    {
        QList<SnmpMibEntry*> entries{
            new FixedLeaf(oid("1.1.0"), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(0), 0, SnmpRequest::BadValue),
            new FixedLeaf(oid("1.2.0"), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(0)),
        };
        SnmpDispatcher d(entries);
        // The counter is shared across tests, so the check is relative to its value here.
        const int before = FixedLeaf::commits.loadAcquire();
        SnmpRequest commit(1, SnmpRequest::Set,
                           {{oid("1.1.0"), SnmpValue::integer32(1)}, {oid("1.2.0"), SnmpValue::integer32(2)}});
        // The first leaf fails with BadValue, so the second is never committed and keeps 0.
        d.commitSet(&commit);
        QCOMPARE(commit.errorStatus(0), int(SnmpRequest::BadValue));
        QCOMPARE(FixedLeaf::commits.loadAcquire(), before + 1);
        QCOMPARE(static_cast<SnmpMibLeaf*>(entries.at(1))->value(), SnmpValue::integer32(0));
        qDeleteAll(entries);
    }

    void perRequestRowsUnderConcurrentRequests()
    {
        // Four threads share one dispatcher and one table whose rows are rebuilt per request id,
        // so each request must see only its own row.
        EchoTable* table = new EchoTable(oid("1.3.1"));
        QList<SnmpMibEntry*> entries{table, new FixedLeaf(oid("1.4.0"), SnmpMibLeaf::ReadOnly, SnmpValue::integer32(4))};
        SnmpDispatcher d(entries);
        QAtomicInt wrong;
        QAtomicInt nextId(100);
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&, t]() {
                // Threads 0 to 3 use rows 1, 2, 3 and 1, so two threads ask for the same row.
                const quint32 row = quint32(t % 3 + 1);
                for (int i = 0; i < 2000; ++i) {
                    // Each request names its own row; its GET and GETNEXT see exactly that row.
                    const unsigned long id = unsigned(nextId.fetchAndAddOrdered(1));
                    SnmpRequest get(id, SnmpRequest::Get, {SnmpVarBind(SnmpOid{1, 3, 1, 1, row})});
                    d.get(&get);
                    if (get.answer(0).value() != SnmpValue::octetString("cell"))
                        wrong.ref();
                    SnmpRequest next(id + 100000, SnmpRequest::GetNext, {SnmpVarBind(SnmpOid{1, 3, 1, 1, row})});
                    d.getNext(&next);
                    // The requested row is the only row this request builds, so its successor lies
                    // past the table at 1.4.0.
                    if (next.answer(0).oid() != oid("1.4.0"))
                        wrong.ref();
                }
            });
            threads.last()->start();
        }
        for (QThread* t : threads) {
            // Waits at most a minute per thread, so a deadlock fails the test instead of hanging
            // it.
            QVERIFY(t->wait(60000));
            delete t;
        }
        QCOMPARE(wrong.loadAcquire(), 0);
        qDeleteAll(entries);
    }

    void workerPool()
    {
        QAtomicInt running;
        QAtomicInt peak;
        QAtomicInt done;
        QAtomicInt deleted;
        QMutex lock;
        QSet<QThread*> threads;
        {
            // Three workers get seven jobs; each job keeps its thread busy about 100 ms, so three
            // should run at once and never more.
            SnmpWorkerPool pool(3);
            for (int i = 0; i < 7; ++i) {
                pool.submit([&]() {
                    // Raises peak to now only if now is larger, retrying when another job changed
                    // peak in between.
                    const int now = running.fetchAndAddOrdered(1) + 1;
                    int p = peak.loadAcquire();
                    while (now > p && !peak.testAndSetOrdered(p, now))
                        p = peak.loadAcquire();
                    {
                        QMutexLocker l(&lock);
                        threads.insert(QThread::currentThread());
                    }
                    // A nested event loop of the worker's own thread.
                    QEventLoop loop;
                    QTimer::singleShot(100, &loop, &QEventLoop::quit);
                    loop.exec();
                    // Objects a job leaves to deleteLater are deleted by the worker.
                    QObject* leftover = new QObject;
                    QObject::connect(leftover, &QObject::destroyed, [&deleted]() { deleted.ref(); });
                    leftover->deleteLater();
                    running.deref();
                    done.ref();
                });
            }
            // QTRY polls while running this thread's event loop, for up to 10 seconds.
            QTRY_COMPARE_WITH_TIMEOUT(done.loadAcquire(), 7, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(deleted.loadAcquire(), 7, 10000);
        }
        // Checked after the pool went out of scope: at most three jobs ran together, all seven
        // leftovers were deleted, and the jobs used three threads other than the test's.
        QCOMPARE(peak.loadAcquire(), 3);
        QCOMPARE(deleted.loadAcquire(), 7);
        QCOMPARE(threads.size(), 3);
        QVERIFY(!threads.contains(QThread::currentThread()));
    }
};

// Builds a test main with a non-GUI application object.
QTEST_GUILESS_MAIN(TstSnmpLayer)
#include "tst_snmplayer.moc"
