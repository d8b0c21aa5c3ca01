#include "mib/staticmibtable.h"

#include "snmp/snmpmibleaf.h"
#include "snmp/snmpmibtablerow.h"
#include "snmp/snmprequest.h"

StaticMibTable::StaticMibTable(const QString& oid, QObject* parent)
    : TarvexMibEntry(parent), SnmpMibTable(oidFromText(oid))
{
}

StaticMibTable::~StaticMibTable() = default;

SnmpOid StaticMibTable::withoutFinalZero(const SnmpOid& oid)
{
    return !oid.isEmpty() && oid.last() == 0 ? oid.cutRight(1) : oid;
}

void StaticMibTable::removingCell(const SnmpMibLeaf& cell)
{
    Q_UNUSED(cell)
}

void StaticMibTable::update(SnmpRequest* request)
{
    if (!request)
        return;
    // A request may reach the table many times (every sub-request, every repetition of a bulk
    // request): its rows stay as they are.
    if (m_haveRequest && request->requestId() == m_lastRequestId)
        return;
    m_haveRequest = true;
    m_lastRequestId = request->requestId();
    startSynch();
    for (const SnmpMibTableRow* row : rows()) {
        for (int n = row->count() - 1; n >= 0; --n)
            removingCell(*row->getNth(n));
    }
    // Rows and cells go together, so no object of an earlier request answers.
    clear();
    for (int i = 0; i < request->subrequests(); ++i)
        addRowFor(withoutFinalZero(request->oid(i)));
    endSynch();
}
