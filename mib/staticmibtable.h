#pragma once

#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibtable.h"

class SnmpMibLeaf;

// The frame of the static tables (trap destinations, routing, station configuration): they hold no
// data. At each request with a new request id a table drops the rows of the previous request and
// adds one row for every sub-request whose OID it can map to a row, whatever object the OID names;
// each cell hands its GET and SET to the processor of its command.
class StaticMibTable : public TarvexMibEntry, public SnmpMibTable
{
    Q_OBJECT
public:
    ~StaticMibTable() override;

    void update(SnmpRequest* request) override;

    // The OID without its last arc when that is 0.
    static SnmpOid withoutFinalZero(const SnmpOid& oid);

protected:
    StaticMibTable(const QString& oid, QObject* parent);

    // Adds the row that a sub-request's OID (a final 0 arc dropped) stands for, if any.
    virtual void addRowFor(const SnmpOid& oid) = 0;
    // Told of every cell of the previous request before it goes.
    virtual void removingCell(const SnmpMibLeaf& cell);

private:
    bool m_haveRequest = false;
    unsigned long m_lastRequestId = 0;
};
