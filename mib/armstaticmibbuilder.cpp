/*
 * Fills the builder's item table with one instance of each of the seven builder items, keyed by
 * the type each reports. buildOwn clears the table first, so calling it again replaces the items
 * instead of adding to them.
 */
#include "mib/armstaticmibbuilder.h"

#include "mib/armdeviceconfigurationbuilderitem.h"
#include "mib/armdevicestatebuilderitem.h"
#include "mib/dynamicbuilderitem.h"
#include "mib/monitoringmanagementbuilderitem.h"
#include "mib/networkconfigurationbuilderitem.h"
#include "mib/networkcontentbuilderitem.h"
#include "mib/topologybuilderitem.h"

ArmStaticMibBuilder::ArmStaticMibBuilder() = default;

ArmStaticMibBuilder::~ArmStaticMibBuilder() = default;

void ArmStaticMibBuilder::buildOwn()
{
    m_items.clear();
    const QList<QSharedPointer<MibBuilderItem>> items{
        QSharedPointer<MibBuilderItem>(new ArmDeviceConfigurationBuilderItem),
        QSharedPointer<MibBuilderItem>(new NetworkConfigurationBuilderItem),
        QSharedPointer<MibBuilderItem>(new TopologyBuilderItem),
        QSharedPointer<MibBuilderItem>(new MonitoringManagementBuilderItem),
        QSharedPointer<MibBuilderItem>(new ArmDeviceStateBuilderItem),
        QSharedPointer<MibBuilderItem>(new NetworkContentBuilderItem),
        QSharedPointer<MibBuilderItem>(new DynamicBuilderItem)};
    // The temporary list goes away, but the shared pointers in m_items keep the items alive. An
    // item with a repeated type would take its predecessor's place.
    for (const QSharedPointer<MibBuilderItem>& item : items)
        m_items.insert(item->type(), item);
}
