#pragma once

#include "snmp/snmpmibentry.h"
#include "snmp/snmpmibleaf.h"
#include "snmp/snmpmibtable.h"

#include <QAtomicInt>
#include <QList>
#include <QMutex>
#include <QStringList>

// Stub objects for the agent tests and the benchmark: plain leaves with a commit counter, a
// leaf whose SET blocks for a while inside a nested event loop, a table that makes its rows per
// request like the trap-destination table, and a large fixed table.
namespace stubmib {

// Enterprise base used by the stubs.
SnmpOid base();
SnmpOid under(const QString& suffix);

// A read-write leaf that counts its commits.
class CountingLeaf : public SnmpMibLeaf
{
public:
    CountingLeaf(const SnmpOid& oid, Access access, const SnmpValue& initial);
    CountingLeaf(const CountingLeaf& other);
    SnmpMibLeaf* clone() const override;
    int commitSetRequest(SnmpRequest* request, int index) override;
    static QAtomicInt commits;
};

// A leaf whose commit waits blockMs milliseconds in a nested event loop of the worker thread.
class BlockingLeaf : public SnmpMibLeaf
{
public:
    BlockingLeaf(const SnmpOid& oid, int blockMs);
    SnmpMibLeaf* clone() const override;
    int commitSetRequest(SnmpRequest* request, int index) override;
    static QAtomicInt running;

private:
    int m_blockMs;
};

// The rows of one request, one per sub-request whose last arc (after a final 0 is dropped) is
// 1 to 10; cell d answers the stored text d.
class PerRequestTable : public SnmpMibTable
{
public:
    explicit PerRequestTable(const SnmpOid& oid);
    void update(SnmpRequest* request) override;
    QString text(int d) const;
    void setText(int d, const QString& text);
    static QAtomicInt updates;

private:
    unsigned long m_lastRequest = 0;
    bool m_haveRequest = false;
    mutable QMutex m_textLock;
    QStringList m_texts;
};

// A cell of PerRequestTable: reads and writes the table's text of its row.
class PerRequestCell : public SnmpMibLeaf
{
public:
    PerRequestCell(PerRequestTable* table);
    PerRequestCell(const PerRequestCell& other);
    SnmpMibLeaf* clone() const override;
    void getRequest(SnmpRequest* request, int index) override;
    int commitSetRequest(SnmpRequest* request, int index) override;

private:
    int row() const;
    PerRequestTable* m_table;
};

// rows fixed rows 1..rows, one read-only Integer32 column holding the row number.
SnmpMibTable* makeFixedTable(const SnmpOid& oid, int rows);

// The stub MIB under base():
//  .1.1.1.0 IpAddress rw "10.0.0.1"   .1.1.4.0 Integer32 rw 161   .1.1.6.0 OCTET STRING rw "np"
//  .1.1.7.0 Integer32 ro 7            .2.4.0 Integer32 ro 42 (a quick GET)
//  .2.9.0 Integer32 rw, SET blocks blockMs
//  .1.3.1 per-request table, with scalars .1.3.1.2.1.0 (OCTET STRING ro) and .1.3.1.3.0 (Integer32 rw)
//  .5.1.0 Opaque rw 3F800000, .5.2.0 Counter64 ro 2^32+5, .5.3.0 Gauge32 rw 4000000000,
//  .5.4.0 TimeTicks ro 12345, .5.5.0 OID ro base(), .5.6.0 ro without a value
//  .9.1 fixed table of bigRows rows (when bigRows > 0)
QList<SnmpMibEntry*> build(int blockMs, int bigRows);

} // namespace stubmib
