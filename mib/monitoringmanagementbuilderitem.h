#pragma once

#include "mib/mibbuilderitem.h"

// Item 3 of the static MIB. Traps and polling: the trap destination table and 6 leaves for the trap sources and the
// polling periods.
class MonitoringManagementBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
