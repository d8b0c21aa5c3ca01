#pragma once

#include "mib/mibbuilderitem.h"

// Item 5 of the static MIB. The content of the NP network: the online stations' leaf and the station configuration table.
class NetworkContentBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
