/*
 * Supplies the NP network description from the station's settings rather than from a map file: one
 * manager item and one device item per known station address. Every read goes through
 * SettingsGlobal under the settings object's name. With a null settings object, the item queries
 * return false and the segment is empty. Station addresses come from the manager address, the
 * network's routing-table links and the configured segment.
 */
#include "discovery/npsettingsnetworkdatasource.h"

#include <QMap>

#include "foundation/constants.h"
#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"
#include "foundation/stationset.h"
#include "model/npnetwork.h"
#include "model/nproutingentry.h"

using np::network::NpConnectionItem;
using np::network::NpDeviceItem;
using np::network::NpManagerItem;

namespace {
const QString kStateBranch = QStringLiteral("device-state");
const QString kTimeoutKey = QStringLiteral("responce-timeout");
const QString kManagerConnector = QStringLiteral("np_manager");
const QString kDeviceConnector = QStringLiteral("np_device");
} // namespace

NpSettingsNetworkDataSource::NpSettingsNetworkDataSource(
    const QSharedPointer<np::network::NpNetwork> &network, ISettings *settings)
    : m_settings(settings)
    , m_network(network)
{ }

// There is only one network from settings, so its id is fixed.
int NpSettingsNetworkDataSource::networkId()
{
    return 1;
}

QString NpSettingsNetworkDataSource::networkName()
{
    return NETWORK_NAME;
}

QString NpSettingsNetworkDataSource::networkSegment()
{
    return m_settings ? text(NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH) : QString();
}

// Both readers dereference m_settings, so their callers check it first.
QString NpSettingsNetworkDataSource::text(const QString &key, const QString &branch) const
{
    return SettingsGlobal::instance()->value(key, branch, m_settings->settingsName()).toString();
}

int NpSettingsNetworkDataSource::integer(const QString &key, const QString &branch) const
{
    return SettingsGlobal::instance()->value(key, branch, m_settings->settingsName()).toInt();
}

// Falls back to address 1 without settings or on a bad value: "abc", "-3" and "300" all give 1,
// while "12" gives 12.
quint8 NpSettingsNetworkDataSource::managerAddress() const
{
    if (!m_settings)
        return 1;
    bool ok = false;
    const int address = text(NP_ADDRESS_KEY, DEVICE_CONFIGURATION_BRANCH).toInt(&ok);
    // A negative number is no address (its low eight bits would name some other station).
    return ok && address >= 0 && address <= 255 ? quint8(address) : 1;
}

bool NpSettingsNetworkDataSource::getManagerInfo(const QString &, NpManagerItem &item)
{
    if (!m_settings)
        return false;
    const quint8 address = managerAddress();
    item.timeout = integer(kTimeoutKey, kStateBranch);
    item.update = integer(QStringLiteral("parameters-updating-period"), CONTROL_MANAGEMENT_BRANCH);
    item.reconfigure = int(SettingsGlobal::instance()
                               ->value(QStringLiteral("network-updating-period"), CONTROL_MANAGEMENT_BRANCH,
                                   m_settings->settingsName())
                               .toUInt());
    item.connectedDeviceAddress = address;
    item.interface = text(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH);
    const QString port = text(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH);
    if (!port.isEmpty())
        item.port = port;
    // The manager's single link is stored under key -1 and goes to the connected station, from
    // np_manager to item.port, or to np_device when item.port is empty.
    NpConnectionItem link;
    link.objectId = address;
    link.side = kManagerConnector;
    link.foreignSide = item.port.isEmpty() ? kDeviceConnector : item.port;
    item.connections[-1] = QList<NpConnectionItem>() << link;
    return true;
}

bool NpSettingsNetworkDataSource::deviceItems(const QString &, QList<NpDeviceItem> &items)
{
    if (!m_settings)
        return false;
    const quint8 manager = managerAddress();
    QList<NpRoutingEntry> links;
    if (m_network)
        m_network->routingTable().sameKindLinks(links);

    // Ascending addresses: the order carries no meaning, so every rebuild gives the same one.
    QMap<quint8, bool> stations;
    // The map serves as a set, so a station named by several links, or also listed in the segment,
    // appears only once.
    stations.insert(manager, true);
    for (const NpRoutingEntry &link : qAsConst(links)) {
        stations.insert(link.addr1, true);
        stations.insert(link.addr2, true);
    }
    const QString segment = networkSegment();
    // Segment stations are added even when no link reaches them, so a station that is not the
    // manager gets an item with no links.
    if (!segment.isEmpty()) {
        QList<quint8> segmentStations;
        parseStationSet(segment, segmentStations);
        for (quint8 address : qAsConst(segmentStations))
            stations.insert(address, true);
    }

    const int timeout = integer(kTimeoutKey, kStateBranch);
    const QString port = text(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH);
    // Each station becomes a device whose id and address both equal its station address, and all
    // devices share one timeout.
    for (auto it = stations.constBegin(); it != stations.constEnd(); ++it) {
        const quint8 address = it.key();
        NpDeviceItem item;
        item.timeout = timeout;
        item.address = address;
        item.id = address;
        item.name = QStringLiteral("Station address ") + QString::number(address);
        QList<NpConnectionItem> own;
        // The manager's station gets the mirror of the manager's link, with the two connector
        // names swapped.
        if (address == manager)
            own.append({-1, port.isEmpty() ? kDeviceConnector : port, kManagerConnector});
        // Each routing link is listed from both ends. For a link between stations 3 and 5, station
        // 3 records 5 with the connectors in order, and station 5 records 3 with them swapped.
        for (const NpRoutingEntry &link : qAsConst(links)) {
            if (address == link.addr1)
                own.append({link.addr2, link.connector1, link.connector2});
            else if (address == link.addr2)
                own.append({link.addr1, link.connector2, link.connector1});
        }
        // A device's links are keyed by its own address.
        item.connections[address] = own;
        items.append(item);
    }
    return true;
}
