#pragma once

#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibleaf.h"

// A cell of the station configuration table: OCTET STRING, read-only, command 34. Its OID names the
// station (the last arc, a final 0 cut); a GET asks command 34 with that address and answers the
// text in UTF-8.
class StationConfigurationTableEntry : public TarvexMibEntry, public SnmpMibLeaf
{
    Q_OBJECT
public:
    // A cell's OID without its final 0 has at least this many arcs.
    static const int MIN_ARCS = 12;

    // oid: the column's OID relative to the table ("1").
    explicit StationConfigurationTableEntry(const QString& oid);
    StationConfigurationTableEntry(const StationConfigurationTableEntry& other);
    ~StationConfigurationTableEntry() override;

    void getRequest(SnmpRequest* request, int index) override;
    StationConfigurationTableEntry* clone() const override;

    ProcessorCommand commandId() const override;
};
