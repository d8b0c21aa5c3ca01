/*
 * Station configuration table with one text column: a request OID with enough arcs and a last arc
 * n of 1 to 254 adds the row n.0, so an OID ending in .17.0 gives the row 17.0.
 */
#include "mib/stationsconfigurationstable.h"

#include "mib/stationconfigurationtableentry.h"

StationsConfigurationsTable::StationsConfigurationsTable(const QString& oid, QObject* parent)
    : StaticMibTable(oid, parent)
{
    addColumn(new StationConfigurationTableEntry(QStringLiteral("1")));
}

StationsConfigurationsTable::~StationsConfigurationsTable() = default;

void StationsConfigurationsTable::addRowFor(const SnmpOid& oid)
{
    const SnmpOid index = withoutFinalZero(oid);
    if (index.size() >= StationConfigurationTableEntry::MIN_ARCS && index.last() >= 1 && index.last() <= 254)
        addRow(SnmpOid{index.last(), 0});
}
