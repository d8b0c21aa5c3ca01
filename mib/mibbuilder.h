#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>

class MibBuilderItem;
class SnmpMibEntry;

// Builds the MIB objects once for the SNMP agent: buildOwn fills the item hash, build appends every
// item's objects in key order and drops the items again.
class MibBuilder
{
public:
    MibBuilder();
    virtual ~MibBuilder();
    MibBuilder(const MibBuilder&) = delete;
    MibBuilder& operator=(const MibBuilder&) = delete;

    // Appends new objects behind what entries holds (the caller owns them); false, with entries
    // untouched, when buildOwn left no item.
    bool build(QList<SnmpMibEntry*>& entries);

protected:
    virtual void buildOwn() = 0;

    QHash<int, QSharedPointer<MibBuilderItem>> m_items;
};
