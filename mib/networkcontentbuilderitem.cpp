/*
 * Builds the entries of one static MIB item: a read-only string leaf served by the online-stations
 * command, followed by the station configuration table at .3.2 of the static MIB base.
 */
#include "mib/networkcontentbuilderitem.h"

#include "foundation/constants.h"
#include "mib/mibleafrow.h"
#include "mib/stationsconfigurationstable.h"

QList<SnmpMibEntry*> NetworkContentBuilderItem::build()
{
    const SnmpMibLeaf::Access ro = SnmpMibLeaf::ReadOnly;
    QList<SnmpMibEntry*> entries;
    appendLeaves(entries, {{NETWORK_CONTENT_OID, MibLeafRow::String, STATIONS_IN_NETWORK_COMMAND, ro}});
    entries << new StationsConfigurationsTable(staticMibOid(".3.2"));
    return entries;
}

int NetworkContentBuilderItem::type()
{
    return 5;
}

QString NetworkContentBuilderItem::typeName()
{
    return QStringLiteral("NetworkContentBuilderItemType");
}
