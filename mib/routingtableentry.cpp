/*
 * Routing table cell that keeps no data of its own: each GET and SET builds its key from the
 * cell's own OID and goes to the processor manager under the routing command. A GET stores the
 * returned integer as the leaf value before answering.
 */
#include "mib/routingtableentry.h"

#include "commands/processormanager.h"
#include "mib/staticmibtable.h"
#include "snmp/snmprequest.h"

#include <QVariant>

RoutingTableEntry::RoutingTableEntry(const QString& oid)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(oidFromText(oid), SnmpMibLeaf::ReadWrite, SnmpValue::integer32(0))
{
}

RoutingTableEntry::RoutingTableEntry(const RoutingTableEntry& other)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(other)
{
}

RoutingTableEntry::~RoutingTableEntry() = default;

ProcessorCommand RoutingTableEntry::commandId() const
{
    return ROUTING_TABLE_COMMAND;
}

QList<int> RoutingTableEntry::cellKey() const
{
    const SnmpOid cell = StaticMibTable::withoutFinalZero(oid());
    // An OID too short to hold the column arc gives column 0 rather than an out-of-range read; an
    // empty OID gives station 0.
    const int station = cell.isEmpty() ? 0 : int(cell.last());
    const int column = cell.size() > COLUMN_ARC ? int(cell.at(COLUMN_ARC)) : 0;
    return {station, column};
}

void RoutingTableEntry::getRequest(SnmpRequest* request, int index)
{
    QVariant result;
    const CommandResult code = ProcessorManager::instance()->get(commandId(), QVariant::fromValue(cellKey()), result);
    bool ok = false;
    const int value = result.isValid() ? result.toInt(&ok) : 0;
    // Both the command status and the integer conversion must succeed before the cell's value is
    // replaced.
    if (code != COMMAND_OK || !ok) {
        request->error(index, mapGetError(code));
        return;
    }
    replaceValue(SnmpValue::integer32(value));
    SnmpMibLeaf::getRequest(request, index);
}

int RoutingTableEntry::commitSetRequest(SnmpRequest* request, int index)
{
    bool ok = false;
    const qint32 value = request->value(index).toInt32(&ok);
    // Values outside 0 to 255 are refused before the processor is asked: 300, for example, returns
    // WrongType and no set is made.
    if (!ok || value < 0 || value > 255)
        return SnmpRequest::WrongType;
    QList<int> key = cellKey();
    key << value;
    return mapSetError(ProcessorManager::instance()->set(commandId(), QVariant::fromValue(key)));
}

RoutingTableEntry* RoutingTableEntry::clone() const
{
    return new RoutingTableEntry(*this);
}
