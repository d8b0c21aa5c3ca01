/*
 * Implements the stub MIB objects served by the agent tests and the test agent program.
 * CountingLeaf and BlockingLeaf override commitSetRequest to count commits or to hold a SET inside
 * a nested event loop. Both expose static atomic counters that tests read from another thread.
 * PerRequestTable rebuilds its rows from the OIDs of each new request and keeps the cell texts in
 * a mutex-guarded list, which its PerRequestCell cells read and write. build returns the whole MIB
 * as newly allocated entries, which it keeps no pointer to.
 */
#include "stubmib.h"

#include "snmp/snmprequest.h"

#include <QEventLoop>
#include <QTimer>

namespace stubmib {

// Static counters are shared by every instance and clone, so a test sees totals for the whole MIB.
QAtomicInt CountingLeaf::commits;
QAtomicInt BlockingLeaf::running;
QAtomicInt PerRequestTable::updates;

SnmpOid base()
{
    return SnmpOid{1, 3, 6, 1, 4, 1, 52814, 8};
}

SnmpOid under(const QString& suffix)
{
    // The suffix must begin with a dot, as in ".1.1.4.0", because it is appended to the dotted
    // text of base().
    return SnmpOid::fromString(base().toString() + suffix);
}

CountingLeaf::CountingLeaf(const SnmpOid& oid, Access access, const SnmpValue& initial)
    : SnmpMibLeaf(oid, access, initial)
{
}

CountingLeaf::CountingLeaf(const CountingLeaf& other) : SnmpMibLeaf(other) {}

SnmpMibLeaf* CountingLeaf::clone() const
{
    return new CountingLeaf(*this);
}

// The count is raised before delegating, so a commit that the base class then fails is still
// counted.
int CountingLeaf::commitSetRequest(SnmpRequest* request, int index)
{
    commits.ref();
    return SnmpMibLeaf::commitSetRequest(request, index);
}

BlockingLeaf::BlockingLeaf(const SnmpOid& oid, int blockMs)
    : SnmpMibLeaf(oid, ReadWrite, SnmpValue::integer32(0)), m_blockMs(blockMs)
{
}

SnmpMibLeaf* BlockingLeaf::clone() const
{
    return new BlockingLeaf(*this);
}

// The nested loop keeps the worker thread's events flowing for blockMs. running stays raised for
// the whole wait, which lets tests see that other requests are served meanwhile and that stop
// waits for this commit.
int BlockingLeaf::commitSetRequest(SnmpRequest* request, int index)
{
    running.ref();
    QEventLoop loop;
    QTimer::singleShot(m_blockMs, &loop, &QEventLoop::quit);
    loop.exec();
    running.deref();
    return SnmpMibLeaf::commitSetRequest(request, index);
}

PerRequestTable::PerRequestTable(const SnmpOid& oid) : SnmpMibTable(oid)
{
    for (int i = 1; i <= 10; ++i)
        m_texts << QStringLiteral("0.0.0.0");
    // The cell holds this table's pointer and clone copies it, so every copy reads and writes the
    // same text list.
    SnmpMibLeaf* column = new PerRequestCell(this);
    addColumn(column);
}

void PerRequestTable::update(SnmpRequest* request)
{
    // A null request, or one with the same id as the last, is skipped, so all sub-requests of one
    // PDU share one row set. m_haveRequest keeps a first request with id 0 from being taken for a
    // repeat.
    if (!request || (m_haveRequest && request->requestId() == m_lastRequest))
        return;
    m_haveRequest = true;
    m_lastRequest = request->requestId();
    updates.ref();
    startSynch();
    // Each existing row is emptied before rows are added again. The loop runs backwards so
    // removing item n does not shift the items still to be removed.
    for (SnmpMibTableRow* r : rows()) {
        for (int n = r->count() - 1; n >= 0; --n)
            r->remove(n);
    }
    for (int i = 0; i < request->subrequests(); ++i) {
        SnmpOid o = request->oid(i);
        // A trailing 0 is dropped first, so .1.3.1.1.5.0 and .1.3.1.5 both give row 5. For
        // .1.3.1.1.11.0 the remaining arc 11 is outside 1..10, so no row is added.
        if (!o.isEmpty() && o.last() == 0)
            o = o.cutRight(1);
        if (o.isEmpty())
            continue;
        const quint32 d = o.last();
        if (d >= 1 && d <= 10)
            addRow(SnmpOid{d, 0});
    }
    endSynch();
}

QString PerRequestTable::text(int d) const
{
    QMutexLocker lock(&m_textLock);
    // value returns an empty string when d is outside 1..10.
    return m_texts.value(d - 1);
}

void PerRequestTable::setText(int d, const QString& text)
{
    QMutexLocker lock(&m_textLock);
    // A row outside the list is ignored rather than growing it.
    if (d >= 1 && d <= m_texts.size())
        m_texts[d - 1] = text;
}

PerRequestCell::PerRequestCell(PerRequestTable* table)
    : SnmpMibLeaf(SnmpOid{1}, ReadWrite, SnmpValue::octetString("0.0.0.0")), m_table(table)
{
}

PerRequestCell::PerRequestCell(const PerRequestCell& other) : SnmpMibLeaf(other), m_table(other.m_table) {}

SnmpMibLeaf* PerRequestCell::clone() const
{
    return new PerRequestCell(*this);
}

int PerRequestCell::row() const
{
    // table OID + column + d + 0
    return oid().size() >= 2 ? int(oid().at(oid().size() - 2)) : 0;
}

void PerRequestCell::getRequest(SnmpRequest* request, int index)
{
    // The stored text is copied into the leaf before the base class answers, so each GET shows the
    // latest setText.
    replaceValue(SnmpValue::octetString(m_table->text(row()).toUtf8()));
    SnmpMibLeaf::getRequest(request, index);
}

int PerRequestCell::commitSetRequest(SnmpRequest* request, int index)
{
    // The received bytes are stored as text and success is reported without calling the base
    // class. The leaf's own value changes only at the next GET.
    m_table->setText(row(), QString::fromLatin1(request->value(index).toByteArray()));
    return SnmpRequest::NoError;
}

SnmpMibTable* makeFixedTable(const SnmpOid& oid, int rows)
{
    auto* table = new SnmpMibTable(oid);
    table->addColumn(new SnmpMibLeaf(SnmpOid{1}, SnmpMibLeaf::ReadOnly, SnmpValue::integer32(0)));
    for (int n = 1; n <= rows; ++n) {
        SnmpMibTableRow* r = table->addRow(SnmpOid{quint32(n)});
        // Row n's single cell holds n, which bulkWalk and testAgentProgram check line by line.
        r->getNth(0)->replaceValue(SnmpValue::integer32(n));
    }
    return table;
}

QList<SnmpMibEntry*> build(int blockMs, int bigRows)
{
    QList<SnmpMibEntry*> list;
    list << new CountingLeaf(under(".1.1.1.0"), SnmpMibLeaf::ReadWrite, SnmpValue::ipAddressFromText("10.0.0.1"))
         << new CountingLeaf(under(".1.1.4.0"), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(161))
         << new CountingLeaf(under(".1.1.6.0"), SnmpMibLeaf::ReadWrite, SnmpValue::octetString("np"))
         << new CountingLeaf(under(".1.1.7.0"), SnmpMibLeaf::ReadOnly, SnmpValue::integer32(7))
         << new CountingLeaf(under(".2.4.0"), SnmpMibLeaf::ReadOnly, SnmpValue::integer32(42))
         << new BlockingLeaf(under(".2.9.0"), blockMs)
         << new PerRequestTable(under(".1.3.1"))
         << new CountingLeaf(under(".1.3.1.2.1.0"), SnmpMibLeaf::ReadOnly, SnmpValue::octetString("source"))
         << new CountingLeaf(under(".1.3.1.3.0"), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(0))
         << new CountingLeaf(under(".5.1.0"), SnmpMibLeaf::ReadWrite, SnmpValue::opaque(QByteArray("\x3F\x80\x00\x00", 4)))
         << new CountingLeaf(under(".5.2.0"), SnmpMibLeaf::ReadOnly, SnmpValue::counter64((quint64(1) << 32) + 5))
         << new CountingLeaf(under(".5.3.0"), SnmpMibLeaf::ReadWrite, SnmpValue::gauge32(4000000000u))
         << new CountingLeaf(under(".5.4.0"), SnmpMibLeaf::ReadOnly, SnmpValue::timeTicks(12345))
         << new CountingLeaf(under(".5.5.0"), SnmpMibLeaf::ReadOnly, SnmpValue::objectId(base()))
         << new CountingLeaf(under(".5.6.0"), SnmpMibLeaf::ReadOnly, SnmpValue());
    // A bigRows of 0 or less leaves the large table out.
    if (bigRows > 0)
        list << makeFixedTable(under(".9.1"), bigRows);
    return list;
}

} // namespace stubmib
