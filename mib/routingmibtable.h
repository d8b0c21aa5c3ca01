#pragma once

#include "mib/staticmibtable.h"

// The routing table of the NP stations (command 26) at base.1.2.1.2.1: a request's OID with at
// least 16 arcs whose arc 13 (the column) is 1 to 3 and whose last arc n is 1 to 254 makes the row
// 1.n.0 with the three integer cells base.1.2.1.2.1.k.1.n.0.
class RoutingMibTable : public StaticMibTable
{
    Q_OBJECT
public:
    static const int COLUMNS = 3;

    explicit RoutingMibTable(const QString& oid, QObject* parent = nullptr);
    ~RoutingMibTable() override;

    // The station address the OID stands for, 0 when it stands for none.
    static quint32 stationOf(const SnmpOid& oid);

protected:
    void addRowFor(const SnmpOid& oid) override;
};
