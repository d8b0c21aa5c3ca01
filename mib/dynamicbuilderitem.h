#pragma once

#include "mib/mibbuilderitem.h"

// Item 6 of the static MIB. The dynamic device table under the base ".4".
class DynamicBuilderItem : public MibBuilderItem
{
public:
    QList<SnmpMibEntry*> build() override;
    int type() override;
    QString typeName() override;
};
