/*
 * Builds item 1: five read-write leaves under .1.2, namely the network segment as text and four
 * integers for routing and the network update, clear and startup tasks.
 */
#include "mib/networkconfigurationbuilderitem.h"

#include "mib/mibleafrow.h"

QList<SnmpMibEntry*> NetworkConfigurationBuilderItem::build()
{
    const SnmpMibLeaf::Access rw = SnmpMibLeaf::ReadWrite;
    QList<SnmpMibEntry*> entries;
    appendLeaves(entries, {{staticMibOid(".1.2.2.0"), MibLeafRow::String, NETWORK_SEGMENT_COMMAND, rw},
                           {staticMibOid(".1.2.3.0"), MibLeafRow::Integer, ROUTING_COMMAND, rw},
                           {staticMibOid(".1.2.4.0"), MibLeafRow::Integer, UPDATE_NETWORK_CONFIG_COMMAND, rw},
                           {staticMibOid(".1.2.5.0"), MibLeafRow::Integer, CLEAR_NETWORK_CONFIG_COMMAND, rw},
                           {staticMibOid(".1.2.6.0"), MibLeafRow::Integer, UPDATE_NETWORK_ON_STARTUP_COMMAND, rw}});
    return entries;
}

int NetworkConfigurationBuilderItem::type()
{
    // A lower key than item 3, so the builder appends these leaves before that item's objects.
    return 1;
}

QString NetworkConfigurationBuilderItem::typeName()
{
    return QStringLiteral("NetworkConfigurationBuilderItemType");
}
