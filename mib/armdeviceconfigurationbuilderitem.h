#pragma once

#include "mib/mibbuilderitem.h"

// Item 0 of the static MIB. The board's network settings, the SNMP port, the NP connection, saving, MIB generation and the
// board commands: 15 leaves.
class ArmDeviceConfigurationBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
