/*
 * Serves a read-only TimeTicks leaf whose value is read from the injected clock on every GET,
 * answering zero when no clock was given.
 */
#include "snmp/snmpuptimeleaf.h"

#include "snmp/snmprequest.h"

SnmpUpTimeLeaf::SnmpUpTimeLeaf(const SnmpOid& oid, std::function<quint32()> clock)
    : SnmpMibLeaf(oid, ReadOnly, SnmpValue::timeTicks(0)), m_clock(std::move(clock))
{
}

SnmpMibLeaf* SnmpUpTimeLeaf::clone() const
{
    return new SnmpUpTimeLeaf(*this);
}

void SnmpUpTimeLeaf::getRequest(SnmpRequest* request, int index)
{
    request->finish(index, SnmpVarBind(oid(), SnmpValue::timeTicks(m_clock ? m_clock() : 0)));
}
