#pragma once

#include "mib/mibbuilderitem.h"

// Item 1 of the static MIB. The network segment and the network tasks: 5 leaves.
class NetworkConfigurationBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
