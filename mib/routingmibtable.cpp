/*
 * Routing table frame with three RoutingTableEntry columns named 1 to 3; for each request OID it
 * derives a station address and adds that station's row.
 */
#include "mib/routingmibtable.h"

#include "mib/routingtableentry.h"

RoutingMibTable::RoutingMibTable(const QString& oid, QObject* parent)
    : StaticMibTable(oid, parent)
{
    for (int column = 1; column <= COLUMNS; ++column)
        addColumn(new RoutingTableEntry(QString::number(column)));
}

RoutingMibTable::~RoutingMibTable() = default;

quint32 RoutingMibTable::stationOf(const SnmpOid& oid)
{
    const SnmpOid index = withoutFinalZero(oid);
    // An OID with fewer than 16 arcs counts as naming no station, which also keeps the read of arc
    // 13 in range.
    if (index.size() < 16)
        return 0;
    const quint32 column = index.at(RoutingTableEntry::COLUMN_ARC);
    const quint32 station = index.last();
    return column >= 1 && column <= quint32(COLUMNS) && station >= 1 && station <= 254 ? station : 0;
}

void RoutingMibTable::addRowFor(const SnmpOid& oid)
{
    const quint32 station = stationOf(oid);
    if (station != 0)
        addRow(SnmpOid{1, station, 0});
}
