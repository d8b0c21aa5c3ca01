#pragma once

#include "mib/mibbuilderitem.h"

// Item 4 of the static MIB. Task state and control: 8 leaves.
class ArmDeviceStateBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
