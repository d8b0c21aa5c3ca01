#pragma once

#include "snmp/snmpmibleaf.h"

#include <functional>

// sysUpTime.0: read-only TimeTicks taken from a clock at every GET.
class SnmpUpTimeLeaf : public SnmpMibLeaf
{
public:
    SnmpUpTimeLeaf(const SnmpOid& oid, std::function<quint32()> clock);

    SnmpMibLeaf* clone() const override;
    void getRequest(SnmpRequest* request, int index) override;

private:
    std::function<quint32()> m_clock;
};
