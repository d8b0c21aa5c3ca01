/*
 * Builds item 0 of the static MIB as a list of read-write leaves. Each row pairs an OID under the
 * item's base with a syntax, the processor command that serves it and, for the three IP address
 * leaves, a default text. appendLeaves turns the rows into entries in the row order, and type 0 is
 * the key under which ArmStaticMibBuilder files the item.
 */
#include "mib/armdeviceconfigurationbuilderitem.h"

#include "mib/mibleafrow.h"

QList<SnmpMibEntry*> ArmDeviceConfigurationBuilderItem::build()
{
    // Every row uses this one access, so set requests reach each of the 15 commands.
    const SnmpMibLeaf::Access rw = SnmpMibLeaf::ReadWrite;
    QList<SnmpMibEntry*> entries;
    appendLeaves(entries,
                 {{staticMibOid(".1.1.1.0"), MibLeafRow::IpAddress, IP_ADDRESS_COMMAND, rw, QStringLiteral("0.0.0.0")},
                  {staticMibOid(".1.1.2.0"), MibLeafRow::IpAddress, NETMASK_COMMAND, rw, QStringLiteral("255.255.255.0")},
                  {staticMibOid(".1.1.3.0"), MibLeafRow::IpAddress, GATEWAY_COMMAND, rw, QStringLiteral("0.0.0.0")},
                  {staticMibOid(".1.1.4.0"), MibLeafRow::Integer, PORT_COMMAND, rw},
                  {staticMibOid(".1.1.5.0"), MibLeafRow::Integer, CONNECTION_NP_ADDRESS_COMMAND, rw},
                  {staticMibOid(".1.1.6.0"), MibLeafRow::String, CONNECTION_NP_TYPE_COMMAND, rw},
                  {staticMibOid(".1.1.7.0"), MibLeafRow::Integer, SAVE_CONFIGURATION_COMMAND, rw},
                  {staticMibOid(".1.4.1.0"), MibLeafRow::Integer, MIB_COMMAND, rw},
                  {staticMibOid(".1.4.2.0"), MibLeafRow::String, KAVRIX_CONDITION_COMMAND, rw},
                  {staticMibOid(".1.4.3.0"), MibLeafRow::String, NTP_SERVERS_COMMAND, rw},
                  {staticMibOid(".1.4.4.0"), MibLeafRow::String, EXECUTE_NTP_DATE_COMMAND, rw},
                  {staticMibOid(".1.4.5.0"), MibLeafRow::String, CURRENT_DATE_COMMAND, rw},
                  {staticMibOid(".1.4.6.0"), MibLeafRow::Integer, STOP_COMMAND, rw},
                  // There is no object at 1.4.7.0.
                  {staticMibOid(".1.4.8.0"), MibLeafRow::Integer, AVARY_COMMAND, rw},
                  {staticMibOid(".1.4.99.0"), MibLeafRow::Integer, GET_MAP_COMMAND, rw}});
    return entries;
}

// ArmStaticMibBuilder inserts each item under this value, so it must differ from the other items'
// types.
int ArmDeviceConfigurationBuilderItem::type()
{
    return 0;
}

QString ArmDeviceConfigurationBuilderItem::typeName()
{
    return QStringLiteral("DeviceConfigurationBuilderItemType");
}
