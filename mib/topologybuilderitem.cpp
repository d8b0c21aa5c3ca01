/*
 * Builds the topology item's entries: a read-write integer leaf at .1.2.1.1.0 under the
 * clear-routing-table command, followed by the routing table at .1.2.1.2.1 of the static MIB base.
 */
#include "mib/topologybuilderitem.h"

#include "mib/mibleafrow.h"
#include "mib/routingmibtable.h"

QList<SnmpMibEntry*> TopologyBuilderItem::build()
{
    const SnmpMibLeaf::Access rw = SnmpMibLeaf::ReadWrite;
    QList<SnmpMibEntry*> entries;
    appendLeaves(entries, {{staticMibOid(".1.2.1.1.0"), MibLeafRow::Integer, CLEAR_ROUTING_TABLE_COMMAND, rw}});
    entries << new RoutingMibTable(staticMibOid(".1.2.1.2.1"));
    return entries;
}

int TopologyBuilderItem::type()
{
    return 2;
}

QString TopologyBuilderItem::typeName()
{
    return QStringLiteral("TopologyBuilderItemType");
}
