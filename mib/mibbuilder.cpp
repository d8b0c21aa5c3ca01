/*
 * Builds the static MIB from the items a subclass supplies; keys are sorted because QHash order is
 * arbitrary, so key 1's objects come before key 3's.
 */
#include "mib/mibbuilder.h"

#include "mib/mibbuilderitem.h"

#include <algorithm>

MibBuilder::MibBuilder() = default;

MibBuilder::~MibBuilder() = default;

bool MibBuilder::build(QList<SnmpMibEntry*>& entries)
{
    buildOwn();
    if (m_items.isEmpty())
        return false;
    QList<int> keys = m_items.keys();
    std::sort(keys.begin(), keys.end());
    for (int key : qAsConst(keys))
        entries += m_items.value(key)->build();
    m_items.clear();
    return true;
}
