#pragma once

#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibleaf.h"

// A cell of the routing table: Integer32, read-write, command 26. Its OID names the station n (the
// last arc, a final 0 cut) and the column k (arc 13); a GET asks command 26 with {n, k}, a SET of
// 0 to 255 hands it {n, k, value}. The cell's own value is the last one a GET delivered.
class RoutingTableEntry : public TarvexMibEntry, public SnmpMibLeaf
{
    Q_OBJECT
public:
    // The arc of a cell's OID that holds the column.
    static const int COLUMN_ARC = 13;

    // oid: the column's OID relative to the table ("1" to "3").
    explicit RoutingTableEntry(const QString& oid);
    RoutingTableEntry(const RoutingTableEntry& other);
    ~RoutingTableEntry() override;

    void getRequest(SnmpRequest* request, int index) override;
    int commitSetRequest(SnmpRequest* request, int index) override;
    RoutingTableEntry* clone() const override;

    ProcessorCommand commandId() const override;

private:
    // {n, k} from the cell's own OID.
    QList<int> cellKey() const;
};
