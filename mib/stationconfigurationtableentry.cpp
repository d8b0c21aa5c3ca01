/*
 * Read-only station configuration cell: a GET takes the station address from the last arc of the
 * cell's OID, asks the processor manager under the station configuration command and answers the
 * returned text as octets.
 */
#include "mib/stationconfigurationtableentry.h"

#include "commands/processormanager.h"
#include "mib/staticmibtable.h"
#include "snmp/snmprequest.h"

#include <QVariant>

StationConfigurationTableEntry::StationConfigurationTableEntry(const QString& oid)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(oidFromText(oid), SnmpMibLeaf::ReadOnly, SnmpValue::octetString(QByteArray()))
{
}

StationConfigurationTableEntry::StationConfigurationTableEntry(const StationConfigurationTableEntry& other)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(other)
{
}

StationConfigurationTableEntry::~StationConfigurationTableEntry() = default;

ProcessorCommand StationConfigurationTableEntry::commandId() const
{
    return STATION_CONFIG_IN_NETWORK_COMMAND;
}

void StationConfigurationTableEntry::getRequest(SnmpRequest* request, int index)
{
    const SnmpOid cell = StaticMibTable::withoutFinalZero(oid());
    // A cell OID shorter than MIN_ARCS names no station, so it is answered as resourceUnavailable
    // without asking the processor.
    if (cell.size() < MIN_ARCS) {
        request->error(index, SnmpRequest::ResourceUnavailable);
        return;
    }
    QVariant result;
    const CommandResult code = ProcessorManager::instance()->get(commandId(), int(cell.last()), result);
    // Besides a successful status, the result must be valid and convertible to QString; only then
    // is the leaf value replaced and answered.
    if (code != COMMAND_OK || !result.isValid() || !result.canConvert<QString>()) {
        request->error(index, mapGetError(code));
        return;
    }
    replaceValue(SnmpValue::octetString(octetsOf(result.toString())));
    SnmpMibLeaf::getRequest(request, index);
}

StationConfigurationTableEntry* StationConfigurationTableEntry::clone() const
{
    return new StationConfigurationTableEntry(*this);
}
