#include "mib/trapmibtable.h"

#include "foundation/logsystem.h"
#include "mib/stringmibentry.h"
#include "snmp/snmpmibtablerow.h"

namespace {

const QString kUpdate = QStringLiteral("TrapMibTable::update");

} // namespace

TrapMibTable::TrapMibTable(const QString& oid, QObject* parent)
    : StaticMibTable(oid, parent)
{
    addColumn(new StringMibEntry(QStringLiteral("1"), QStringLiteral("0.0.0.0"), 0, SnmpMibLeaf::ReadWrite));
}

TrapMibTable::~TrapMibTable() = default;

void TrapMibTable::addRowFor(const SnmpOid& oid)
{
    const quint32 destination = oid.isEmpty() ? 0 : oid.last();
    if (destination < 1 || destination > 10) {
        LogSystem::instance()->debug(kUpdate, QStringLiteral("Can not get trap command for OID:") + oid.toString());
        return;
    }
    SnmpMibTableRow* row = addRow(SnmpOid{destination, 0});
    SnmpMibLeaf* cell = row->getNth(0);
    // Destination d binds command TRAP_IP_ADDRESS_1_COMMAND + d - 1, so d = 1 uses the first trap
    // address command and d = 10 the tenth.
    static_cast<StringMibEntry*>(cell)->setCommandId(TRAP_IP_ADDRESS_1_COMMAND - 1 + int(destination));
    LogSystem::instance()->debug(kUpdate, QStringLiteral("Added row with OID:") + cell->oid().toString());
}

void TrapMibTable::removingCell(const SnmpMibLeaf& cell)
{
    LogSystem::instance()->debug(kUpdate, QStringLiteral("Removing row with OID:") + cell.oid().toString());
}
