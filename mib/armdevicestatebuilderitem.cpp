/*
 * Builds item 4 of the static MIB: eight read-write leaves under the ".2" branch. Each row is an
 * OID, a syntax and the processor command behind it, turned into entries by appendLeaves in row
 * order. The type, 4, is the key under which ArmStaticMibBuilder files the item.
 */
#include "mib/armdevicestatebuilderitem.h"

#include "mib/mibleafrow.h"

QList<SnmpMibEntry*> ArmDeviceStateBuilderItem::build()
{
    const SnmpMibLeaf::Access rw = SnmpMibLeaf::ReadWrite;
    QList<SnmpMibEntry*> entries;
    appendLeaves(entries, {{staticMibOid(".2.1.0"), MibLeafRow::Integer, CLEAR_PACKET_QUEUE_COMMAND, rw},
                           {staticMibOid(".2.2.0"), MibLeafRow::Integer, RESPONSE_TIMEOUT_COMMAND, rw},
                           {staticMibOid(".2.3.0"), MibLeafRow::Integer, CURRENT_TASK_COMMAND, rw},
                           {staticMibOid(".2.4.0"), MibLeafRow::Integer, CURRENT_TASK_PROGRESS_COMMAND, rw},
                           {staticMibOid(".2.5.0"), MibLeafRow::Integer, STOP_CURRENT_TASK_COMMAND, rw},
                           {staticMibOid(".2.6.0"), MibLeafRow::Integer, LAST_TASK_RESULT_COMMAND, rw},
                           {staticMibOid(".2.7.0"), MibLeafRow::String, DEFERRED_TASK_QUEUE_COMMAND, rw},
                           {staticMibOid(".2.8.0"), MibLeafRow::Integer, RESET_TO_MANUFACTURER_SETTINGS_COMMAND, rw}});
    return entries;
}

int ArmDeviceStateBuilderItem::type()
{
    // This must stay distinct from the other items' types, since the builder inserts each item
    // under it.
    return 4;
}

QString ArmDeviceStateBuilderItem::typeName()
{
    return QStringLiteral("DeviceStateBuilderItemType");
}
