/*
 * Builds item 3: the trap destination table at .1.3.1 first, then six leaves. Two are read-only
 * trap source texts at OIDs given whole, and four are read-write integers for the current trap
 * sources and the two polling periods.
 */
#include "mib/monitoringmanagementbuilderitem.h"

#include "foundation/constants.h"
#include "mib/mibleafrow.h"
#include "mib/trapmibtable.h"

QList<SnmpMibEntry*> MonitoringManagementBuilderItem::build()
{
    const SnmpMibLeaf::Access rw = SnmpMibLeaf::ReadWrite;
    const SnmpMibLeaf::Access ro = SnmpMibLeaf::ReadOnly;
    QList<SnmpMibEntry*> entries;
    entries << new TrapMibTable(staticMibOid(".1.3.1"));
    appendLeaves(entries,
                 {{PARAMETER_TRAP_OID, MibLeafRow::String, PARAM_TRAP_SOURCE_1_COMMAND, ro},
                  {STATION_TRAP_OID, MibLeafRow::String, STATION_TRAP_SOURCE_1_COMMAND, ro},
                  {staticMibOid(".1.3.1.3.0"), MibLeafRow::Integer, PARAM_TRAP_CURRENT_SOURCE_COMMAND, rw},
                  {staticMibOid(".1.3.1.4.0"), MibLeafRow::Integer, STATION_TRAP_CURRENT_SOURCE_COMMAND, rw},
                  {staticMibOid(".1.3.2.0"), MibLeafRow::Integer, NETWORK_UPDATING_PERIOD_COMMAND, rw},
                  {staticMibOid(".1.3.3.0"), MibLeafRow::Integer, PARAMETERS_UPDATING_PERIOD_COMMAND, rw}});
    return entries;
}

int MonitoringManagementBuilderItem::type()
{
    // Key 3 places these objects after those of any lower key, such as item 1, when the builder
    // sorts.
    return 3;
}

QString MonitoringManagementBuilderItem::typeName()
{
    return QStringLiteral("MonitoringManagementBuilderItemType");
}
