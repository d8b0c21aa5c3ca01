/*
 * Builds item 6 of the static MIB: a one-element list holding the DynamicMibTable rooted at
 * DYNAMIC_OID.
 */
#include "mib/dynamicbuilderitem.h"

#include "foundation/constants.h"
#include "mib/dynamicmibtable.h"

QList<SnmpMibEntry*> DynamicBuilderItem::build()
{
    QList<SnmpMibEntry*> entries;
    entries << new DynamicMibTable(DYNAMIC_OID);
    return entries;
}

int DynamicBuilderItem::type()
{
    return 6;
}

QString DynamicBuilderItem::typeName()
{
    return QStringLiteral("DynamicBuilderItemType");
}
