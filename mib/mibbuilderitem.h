#pragma once

#include <QList>
#include <QString>

class SnmpMibEntry;

// One group of the static MIB: creates its objects, in MIB order, for the builder.
class MibBuilderItem
{
public:
    virtual ~MibBuilderItem();

    // New objects that the caller owns.
    virtual QList<SnmpMibEntry*> build() = 0;
    // The key under which the builder keeps the item.
    virtual int type() = 0;
    virtual QString typeName() = 0;
};
