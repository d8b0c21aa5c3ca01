#pragma once

#include "mib/mibbuilderitem.h"

// Item 2 of the static MIB. The routing of the NP stations: the clear command's leaf and the routing table.
class TopologyBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
