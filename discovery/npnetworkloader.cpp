/*
 * Reads and writes the map of one NP network as XML. Loading goes through an NpNetworkDataSource
 * (an XML element is wrapped in NpXmlNetworkDataSource). The network's old manager links and
 * devices are cleared, the segment is parsed, and the manager is set up from its item. Each device
 * item, plus a placeholder for every segment station the map lacks, is built through the shared
 * TarvexNpDeviceBuilder. Only then are all links joined in one connection batch, and the manager's
 * periods are applied last. Saving walks the same tree the other way: network, manager, devices,
 * module blocks, parameters and each connector's peers. The format version comes from the tags.
 */
#include "discovery/npnetworkloader.h"

#include <algorithm>

#include "discovery/npmanager.h"
#include "discovery/npxmlnetworkdatasource.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "foundation/logsystem.h"
#include "foundation/stationset.h"
#include "link/np/npdeviceinfo.h"
#include "model/connection.h"
#include "model/networkbuilder.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "model/tparameter.h"

using qel_core::network::ANetwork;
using qel_core::network::AParameter;
using qel_core::network::Connection;
using qel_core::network::NetworkBuilder;
using qel_core::network::TParameter;

namespace np {
namespace network {

namespace {
// A tag holding this marker carries the map's format version after its last "::"; setTagProperties
// also keeps such tags off devices.
const QString kSaverTag = QStringLiteral("saver::");

// Both log helpers put the class name before the operation, so every line of this loader is tagged
// "NpNetworkLoader::<operation>".
void logDebug(const char *operation, const QString &text)
{
    LogSystem::instance()->debug(QStringLiteral("NpNetworkLoader::") + QLatin1String(operation), text);
}

void logError(const char *operation, const QString &text)
{
    LogSystem::instance()->error(QStringLiteral("NpNetworkLoader::") + QLatin1String(operation), text);
}

// Booleans are stored as the words yes/no.
QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

// The severity words of the map file.
struct SeverityWord
{
    // Used both ways: applyControl turns a stored word into its number, and saveParameter turns a
    // severity number back into its word. A word or number missing from the table is neither
    // applied nor written.
    const char *word;
    int number;
};
const SeverityWord kSeverities[] = {{"nothing", 1}, {"notify", 2}, {"alert", 3}, {"avary", 5}};

// Each tag becomes a dynamic property set to 1. With plainOnly, tags containing "::" (such as the
// saver tag) are skipped, so devices get only plain tags while the manager gets all of them.
void setTagProperties(QObject *object, const QStringList &tags, bool plainOnly)
{
    for (const QString &tag : tags) {
        if (!plainOnly || !tag.contains(QLatin1String("::")))
            object->setProperty(tag.toUtf8().constData(), 1);
    }
}

// Lets log lines name a connector that may be null.
QString connectorCaption(const Connection *connector)
{
    return connector ? connector->caption() : QString();
}
} // namespace

// The first tag containing the marker wins, and contains() is used rather than a prefix test. For
// example, "saver::2.1" gives "2.1", and "x::saver::3" gives "3". With no such tag the format is
// "1.0".
QString NpNetworkLoader::version(const QStringList &tags)
{
    for (const QString &tag : tags) {
        if (tag.contains(kSaverTag))
            return tag.mid(tag.lastIndexOf(QLatin1String("::")) + 2);
    }
    return QStringLiteral("1.0");
}

// ---- loading ----

QSharedPointer<ANetwork> NpNetworkLoader::loadNetwork(
    QSharedPointer<NetworkBuilder> builder, const QDomNode &node, const QStringList &tags)
{
    logDebug("loadNetwork", QStringLiteral("NpNetworkLoader: try to create new network"));
    // Only an element named "network" is loaded; any other node yields a null network without
    // touching the builder.
    const QDomElement element = node.toElement();
    if (element.tagName() != QLatin1String("network"))
        return QSharedPointer<ANetwork>();
    NpXmlNetworkDataSource source(element);
    return loadNetwork(builder, source, tags);
}

QSharedPointer<ANetwork> NpNetworkLoader::loadNetwork(
    QSharedPointer<NetworkBuilder> builder, NpNetworkDataSource &source, const QStringList &tags)
{
    // A network needs an id other than -1, a non-empty name and a builder. Otherwise nothing is
    // built and null is returned.
    const int id = source.networkId();
    const QString name = source.networkName();
    logDebug("loadNetwork",
        QStringLiteral("Trying to create a new network id=") + QString::number(id) + QStringLiteral("; name=")
            + name);
    if (id == -1 || name.isEmpty() || !builder)
        return QSharedPointer<ANetwork>();
    // The builder may make a network of another kind; dynamicCast then gives null, and that is
    // returned.
    const QSharedPointer<NpNetwork> network = builder->build(id, name, 0, nullptr).dynamicCast<NpNetwork>();
    if (!network)
        return QSharedPointer<ANetwork>();
    // The result of the in-place load is not checked; that overload returns true in every path.
    loadNetwork(network, source, tags);
    return network;
}

bool NpNetworkLoader::loadNetwork(
    QSharedPointer<NpNetwork> network, NpNetworkDataSource &source, const QStringList &tags)
{
    // A reload replaces rather than adds: the manager's connectors are emptied and every device is
    // deleted before the map is read. The device list is copied first because deleteDevice changes
    // the network's own list.
    if (const QSharedPointer<NpManager> manager = network->npManager()) {
        const QList<QSharedPointer<Connection>> connectors = manager->connections();
        for (const QSharedPointer<Connection> &c : connectors) {
            if (c)
                c->removeAll();
        }
    }
    const QList<QSharedPointer<TarvexNpDevice>> old = network->npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : old)
        network->deleteDevice(d->id());

    // The name is taken again from the source, so this overload also renames a network that was
    // built elsewhere.
    const QString name = source.networkName();
    logDebug("loadNetwork", QStringLiteral("Trying to load a network=") + name);
    network->setName(name);

    const QString segmentText = source.networkSegment();
    QList<quint8> segment;
    // When the station-set text cannot be parsed, the error is logged and setSegment is not
    // called. The network keeps its previous segment, and placeholder devices are derived from
    // that one.
    if (parseStationSet(segmentText, segment)) {
        QStringList numbers;
        for (quint8 address : qAsConst(segment))
            numbers << QString::number(address);
        logDebug("loadNetwork",
            QStringLiteral("Setting up network segment: ") + numbers.join(QStringLiteral(", ")));
        network->setSegment(segment);
    } else {
        logError("loadNetwork", QStringLiteral("Can not load network_segment=") + segmentText);
    }
    // The outcome of the components load is not reported, so this always returns true.
    loadNetworkComponents(source, tags, network.data());
    logDebug("loadNetwork", QStringLiteral("NetworkComponents успешно загружены."));
    return true;
}

void NpNetworkLoader::loadNetworkComponents(
    NpNetworkDataSource &source, const QStringList &tags, NpNetwork *network)
{
    logDebug("loadNetworkComponents", QStringLiteral("Try to load and apply network components"));
    // The version chosen from the tags is handed to the source, which reads the manager and device
    // parts accordingly.
    const QString formatVersion = version(tags);
    NpConnectionItems managerLinks;
    Periods periods;
    // If the manager part is unreadable, a manager is still ensured so it can take the tag
    // properties and links. Its update and reconfigure periods are then left unchanged.
    const bool managerRead = parseManager(source, formatVersion, network, managerLinks, periods);
    if (!managerRead)
        network->ensureManager();
    // Only the manager gets every tag, including the saver tag; devices get the plain ones further
    // down.
    setTagProperties(network->npManager().data(), tags, false);

    QList<NpDeviceItem> items;
    // A failed device read is only logged; the items already appended are still built.
    if (!source.deviceItems(formatVersion, items))
        logError("loadNetworkComponents", QStringLiteral("Data source does not have devices"));

    // Every station of the segment that the description lacks gets a device of its own.
    int lastId = 0;
    // Placeholder ids continue past the largest described id, starting at 1 when there is none.
    // Example: items with ids 3 and 7 at addresses 1 and 5, and a segment {1, 2, 5}. Only address
    // 2 is undescribed, so it gets id 8, with name "2" and the NpDeviceItem defaults.
    for (const NpDeviceItem &item : qAsConst(items))
        lastId = qMax(lastId, item.id);
    const QList<quint8> segment = network->segment();
    for (quint8 address : segment) {
        bool described = false;
        for (const NpDeviceItem &item : qAsConst(items))
            described = described || item.address == address;
        if (described)
            continue;
        NpDeviceItem item;
        item.id = ++lastId;
        item.address = address;
        item.name = QString::number(address);
        items.append(item);
    }

    NpConnectionItems deviceLinks;
    for (const NpDeviceItem &item : qAsConst(items)) {
        // A device that fails is skipped and logged; the rest still load, and links naming it
        // later find no device.
        if (!parseDevice(item, network, deviceLinks))
            logError("loadNetworkComponents", QStringLiteral("Cannot parse device (") + item.name);
    }
    // Tags are set after all devices exist, so placeholders get them as well.
    const QList<QSharedPointer<TarvexNpDevice>> devices = network->npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : devices)
        setTagProperties(d.data(), tags, true);

    logDebug("loadNetworkComponents", QStringLiteral("Try to create CONNECTION between devices"));
    {
        // One unblocking pass for all the connections of the map, not one per connection.
        NpNetwork::ConnectionBatch batch(network);
        // Manager links are joined before device links. Device links are grouped by owner id in a
        // sorted map, so the join order is the same on every load. An owner id with no device
        // makes createDeviceConnections log and return.
        for (auto it = managerLinks.constBegin(); it != managerLinks.constEnd(); ++it)
            createManagerConnections(network, it.value());
        for (auto it = deviceLinks.constBegin(); it != deviceLinks.constEnd(); ++it)
            createDeviceConnections(network, network->npDevice(it.key()).data(), it.value());
    }

    // A manager part that could not be read leaves the manager's periods as they are.
    if (managerRead) {
        // The periods are applied only after the connection batch has closed at the brace above.
        const QSharedPointer<NpManager> manager = network->npManager();
        manager->setUpdatePeriod(periods.update);
        manager->setReconfigurePeriod(periods.reconfigure);
    }
}

bool NpNetworkLoader::parseManager(NpNetworkDataSource &source, const QString &version, NpNetwork *network,
    NpConnectionItems &links, Periods &periods)
{
    logDebug("parseManager", QStringLiteral("Start to parsing component MANAGER"));
    // The item starts with the NpManagerItem defaults (timeout 4, update 30, reconfigure 60,
    // connected device address 1), and the source overwrites what it finds. On failure the manager
    // is not touched at all.
    NpManagerItem item;
    if (!source.getManagerInfo(version, item)) {
        logError("loadNetworkComponents", QStringLiteral("ManagerInfo is not specified."));
        return false;
    }
    network->ensureManager();
    const QSharedPointer<NpManager> manager = network->npManager();
    manager->setConnectedDeviceAddress(item.connectedDeviceAddress);
    // The port name is only recorded here; capturing the port is the manager's own job.
    manager->setTranceiverName(item.interface);
    const QVariant info = manager->deviceInfo();
    // Time-out and own network address are written only when the manager's info holds an
    // NpDeviceInfo; otherwise the stored settings are dropped.
    if (info.canConvert<NpDeviceInfo>()) {
        NpDeviceInfo settings = info.value<NpDeviceInfo>();
        settings.setTimeout(item.timeout);
        settings.setNetworkAddress(item.address);
        manager->setDeviceInfo(QVariant::fromValue(settings));
    }
    // Links are merged under their owner key (the manager's are under -1) and joined later by the
    // caller.
    for (auto it = item.connections.constBegin(); it != item.connections.constEnd(); ++it)
        links[it.key()] += it.value();
    // The periods are handed back instead of being set here, so the caller can apply them after
    // all connections exist.
    periods.update = item.update;
    periods.reconfigure = item.reconfigure;
    return true;
}

bool NpNetworkLoader::parseDevice(const NpDeviceItem &item, NpNetwork *network, NpConnectionItems &links)
{
    // An item that never got an id keeps the default -1 and is refused before anything is created.
    if (item.id < 0) {
        logError("parseDevice", QStringLiteral("Device id < 0"));
        return false;
    }
    logDebug("parseDevice", QStringLiteral("Start to create device object"));
    // The network creates the device from id, address and name. A null result, either a refusal or
    // a device of another class, ends the item here.
    const QSharedPointer<TarvexNpDevice> device
        = network->newDevice(item.id, QVariant(item.address), item.name).dynamicCast<TarvexNpDevice>();
    // A refused device takes nothing of its item, so nothing lands on another device.
    if (!device) {
        logError("parseDevice", QStringLiteral("device pointer is NULL"));
        return false;
    }
    // The builder is a single shared instance pointed at this device. createDevice and
    // parseParameters below act on whatever device it holds, so devices must be loaded one after
    // another, each fully before the next.
    TarvexNpDeviceBuilder *builder = TarvexNpDeviceBuilder::instance();
    builder->setDevice(device);
    builder->reloadDescriptions();
    // The time-out goes both to the device and to its NpDeviceInfo; the network address goes only
    // into the info.
    device->setName(item.name);
    device->setTimeout(item.timeout);
    NpDeviceInfo info = device->info().value<NpDeviceInfo>();
    info.setTimeout(item.timeout);
    info.setNetworkAddress(item.address);
    device->setInfo(QVariant::fromValue(info));

    // Modules are built only from stored identifiers. A device without them has no blocks, so each
    // of its modules then fails the block lookup and is logged.
    if (!item.identifiers.isEmpty())
        builder->createDevice(item.identifiers, false, true);
    // Parameters are applied after createDevice because they are found through the blocks it made.
    // A module that fails does not fail the device.
    for (const NpModuleItem &module : item.modules)
        parseParameters(module, builder);
    for (auto it = item.connections.constBegin(); it != item.connections.constEnd(); ++it)
        links[it.key()] += it.value();
    return true;
}

bool NpNetworkLoader::parseParameters(const NpModuleItem &module, TarvexNpDeviceBuilder *builder)
{
    // This is the device parseDevice just handed to the builder.
    const QSharedPointer<TarvexNpDevice> device = builder->device();
    if (!device) {
        logError("parseParameters", QStringLiteral("Device pointer is NULL"));
        return false;
    }
    // A module's block is looked up by the pair of module id and version, as saved by saveDevice.
    const QSharedPointer<qel_core::network::ABlock> block
        = device->block(QList<QVariant>() << module.id << module.version);
    if (!block) {
        logError("parseParameters", QStringLiteral("CURRENT BLOCK IS NULL"));
        return false;
    }
    for (const NpParameterItem &item : module.parameters) {
        // Parameters are found by name inside that block. A name the block lacks is only noted at
        // debug level, and the rest go on.
        const QSharedPointer<AParameter> parameter = device->parameterInBlock(item.id, block->hash());
        if (!parameter) {
            logDebug("parseParameters", QStringLiteral("Parameter is NULL for id = ") + item.id);
            continue;
        }
        parameter->setVisible(item.visible);
        // Control settings apply only to telemetry parameters, and only when the stored item had a
        // control element; otherwise the parameter keeps its current control.
        TParameter *telemetry = qobject_cast<TParameter *>(parameter.data());
        if (telemetry && item.hasControl)
            applyControl(item.control, telemetry);
    }
    return true;
}

void NpNetworkLoader::applyControl(const NpControlItem &control, TParameter *parameter)
{
    // Limits and severity are set before the value-control flag, which comes last. An empty
    // normal, min or max string leaves that limit as it was.
    parameter->setAutoupdate(control.autoupdate);
    for (const SeverityWord &severity : kSeverities) {
        if (control.severity == QLatin1String(severity.word))
            parameter->setAvaryType(QVariant(severity.number));
    }
    if (!control.normal.isEmpty())
        parameter->setNormal(QVariant(control.normal.toInt()));
    // min and max are converted to the parameter's own value type rather than kept as text.
    if (!control.min.isEmpty())
        parameter->setMinControl(parameter->toTypedValue(QVariant(control.min)));
    if (!control.max.isEmpty())
        parameter->setMaxControl(parameter->toTypedValue(QVariant(control.max)));
    parameter->setValueControl(control.controlled);
}

// ---- links ----

Connection *NpNetworkLoader::getManagerConnector(NpNetwork *network)
{
    // Returns the manager's single connector. The result is null when there is no network or
    // manager, when the manager has no connectors, or when it has more than one or a null one.
    if (!network) {
        logError("getManagerConnector", QStringLiteral("Нет сети"));
        return nullptr;
    }
    const QSharedPointer<NpManager> manager = network->npManager();
    if (!manager) {
        logError("createManagerConnections", QStringLiteral("Нет менеджера"));
        return nullptr;
    }
    const QList<QSharedPointer<Connection>> connectors = manager->connections();
    if (connectors.isEmpty()) {
        logError("createManagerConnections", QStringLiteral("Нет соединений"));
        return nullptr;
    }
    if (connectors.size() > 1 || !connectors.first()) {
        logError("createManagerConnections",
            QStringLiteral("Либо у менеджера много соединений, либо соединение менеджера - null"));
        return nullptr;
    }
    return connectors.first().data();
}

bool NpNetworkLoader::createManagerConnections(NpNetwork *network, const QList<NpConnectionItem> &links)
{
    logDebug("createManagerConnections",
        QStringLiteral("!!!!!!!!!!!!!NpNetworkLoader: START TO CREATE MANAGER CONNECTIONS!!!!!!!!!!!!!"));
    // Without a usable manager connector nothing is joined, and this is the only false result; an
    // empty link list counts as success.
    Connection *own = getManagerConnector(network);
    if (!own) {
        logError("createManagerConnections", QStringLiteral("Не возможно получить manager connector."));
        return false;
    }
    if (links.isEmpty()) {
        logDebug("createManagerConnections", QStringLiteral("Входной список соединений пустой"));
        return true;
    }
    // The manager has one connector, so the links' own side is not compared.
    for (const NpConnectionItem &link : links) {
        // For each link, the peer device is found by id. Of its connectors, only the one whose
        // name equals the link's foreign side is joined, and only if the network's canConnect
        // allows it.
        const QSharedPointer<TarvexNpDevice> device = network->npDevice(link.objectId);
        const QList<QSharedPointer<Connection>> connectors
            = device ? device->connections() : QList<QSharedPointer<Connection>>();
        if (connectors.isEmpty()) {
            logError("createManagerConnections",
                QStringLiteral("Не найдено устройство id=") + QString::number(link.objectId));
            continue;
        }
        for (const QSharedPointer<Connection> &c : connectors) {
            if (!c) {
                logError("createManagerConnections",
                    QStringLiteral("Одно из соединений устройства id=") + QString::number(link.objectId)
                        + QStringLiteral(" пустое"));
            } else if (c->name() != link.foreignSide) {
                logError("createManagerConnections",
                    QStringLiteral("Невозможно соединить: ") + c->name() + QStringLiteral(" и ")
                        + link.foreignSide);
            } else if (network->canConnect(own, c.data())) {
                own->addConnection(c.data());
            } else {
                logDebug("createManagerConnections",
                    QStringLiteral("NpNetworkLoader: Cannot connect, because canConnect = false"));
                logDebug("createManagerConnections",
                    QStringLiteral("Information: Manager connector = ") + connectorCaption(own));
                logDebug("createManagerConnections",
                    QStringLiteral("Information: DeviceName = ") + device->name()
                        + QStringLiteral(" , connector = ") + c->caption());
            }
        }
    }
    return true;
}

bool NpNetworkLoader::createDeviceConnections(
    NpNetwork *network, TarvexNpDevice *device, const QList<NpConnectionItem> &links)
{
    logDebug("createDeviceConnections", QStringLiteral("START TO CREATE DEVICE CONNECTIONS"));
    if (!network || !device) {
        logError("createDeviceConnections", QStringLiteral("np_network or current_np_dev is null!"));
        return false;
    }
    // A device with no connectors of its own cannot take any link.
    const QList<QSharedPointer<Connection>> own = device->connections();
    if (own.isEmpty()) {
        logError("createDeviceConnections", QStringLiteral("current_connection_list is null!"));
        return false;
    }
    if (links.isEmpty()) {
        logDebug("createDeviceConnections", QStringLiteral("add_connection_list is null"));
        return true;
    }
    // Each link is matched against the device's connectors by its own-side name. A peer device's
    // connectors named by the foreign side are joined without a canConnect check.
    for (const NpConnectionItem &link : links) {
        for (const QSharedPointer<Connection> &o : own) {
            if (!o || o->name() != link.side)
                continue;
            const QSharedPointer<TarvexNpDevice> other = network->npDevice(link.objectId);
            if (other) {
                const QList<QSharedPointer<Connection>> foreign = other->connections();
                if (foreign.isEmpty())
                    logError("createDeviceConnections",
                        QStringLiteral("Device does not contain any own connectors!"));
                for (const QSharedPointer<Connection> &f : foreign) {
                    if (!f) {
                        logError("createDeviceConnections", QStringLiteral("Device connector is null!"));
                    } else if (f->name() == link.foreignSide) {
                        o->addConnection(f.data());
                        logDebug("createDeviceConnections",
                            QStringLiteral("Create connection between:")
                                + QStringLiteral("\nInformation: DeviceName = ") + device->name()
                                + QStringLiteral(" , connector = ") + o->caption()
                                + QStringLiteral("\nInformation: DeviceName = ") + other->name()
                                + QStringLiteral(" , connector = ") + f->caption());
                    }
                }
            } else if (link.objectId == -1) {
                const QSharedPointer<NpManager> manager = network->npManager();
                const QList<QSharedPointer<Connection>> managerConnectors
                    = manager ? manager->connections() : QList<QSharedPointer<Connection>>();
                Connection *m = managerConnectors.isEmpty() ? nullptr : managerConnectors.first().data();
                if (network->canConnect(o.data(), m)) {
                    o->addConnection(m);
                } else {
                    logError("createDeviceConnections",
                        QStringLiteral("Cannot connect, because canConnect = ложь")
                            + QStringLiteral("\nInformation: DeviceName = ") + device->name()
                            + QStringLiteral(" , connector = ") + o->caption()
                            + QStringLiteral("\nInformation: Manager connector = ") + connectorCaption(m));
                }
            }
        }
    }
    return true;
}

// ---- saving ----

void NpNetworkLoader::save(
    QSharedPointer<ANetwork> network, QSharedPointer<QDomDocument> document, QDomNode parent)
{
    // A null network or document writes nothing. A network that is not an NpNetwork gets only its
    // network element and attributes.
    if (!network || !document)
        return;
    QDomElement element = document->createElement(QStringLiteral("network"));
    parent.appendChild(element);
    element.setAttribute(QStringLiteral("id"), network->id());
    element.setAttribute(QStringLiteral("name"), network->name());
    element.setAttribute(QStringLiteral("type"), network->protocol());
    QString segment;
    // The segment is written as bitmap text under network_segment, the attribute the source reads
    // back as the station set.
    stationsToBitmap(network->segment(), segment);
    element.setAttribute(QStringLiteral("network_segment"), segment);

    NpNetwork *np = qobject_cast<NpNetwork *>(network.data());
    if (!np)
        return;
    // The manager is written before the devices.
    if (const QSharedPointer<NpManager> manager = np->npManager())
        saveManager(manager.data(), element, *document);
    // Every device is written as it stands: a device under rebuild or routing is blocked, and
    // blocking here would drop its queued requests.
    const QList<QSharedPointer<TarvexNpDevice>> devices = np->npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : devices)
        saveDevice(d.data(), element, *document);
}

void NpNetworkLoader::saveManager(NpManager *manager, QDomElement &parent, QDomDocument &document)
{
    logDebug("saveManager", QStringLiteral("NpNetworkLoader: try to SAVE MANAGER"));
    QDomElement element = document.createElement(QStringLiteral("manager"));
    parent.appendChild(element);
    element.setAttribute(QStringLiteral("update"), manager->updatePeriod());
    element.setAttribute(QStringLiteral("reconfigure"), manager->reconfigurePeriod());
    // interface is written only when the manager has a port name.
    const QString port = manager->tranceiver();
    if (!port.isEmpty())
        element.setAttribute(QStringLiteral("interface"), port);
    // The connected device address is taken from getSourceNetworkAddress rather than from the
    // stored field.
    element.setAttribute(
        QStringLiteral("connected_device_address"), manager->getSourceNetworkAddress(nullptr));
    element.setAttribute(QStringLiteral("network_control"), yesNo(manager->networkControl()));
    const QVariant info = manager->deviceInfo();
    // The settings element is written only when the manager's info holds an NpDeviceInfo.
    if (info.canConvert<NpDeviceInfo>()) {
        const NpDeviceInfo settings = info.value<NpDeviceInfo>();
        QDomElement s = document.createElement(QStringLiteral("settings"));
        element.appendChild(s);
        s.setAttribute(QStringLiteral("timeout"), settings.timeout());
        s.setAttribute(QStringLiteral("address"), settings.networkAddress());
    }
    saveConnections(manager->connections(), element, document);
}

void NpNetworkLoader::saveDevice(TarvexNpDevice *device, QDomElement &parent, QDomDocument &document)
{
    logDebug("saveDevice",
        QStringLiteral("NpNetworkLoader: try to SAVE DEVICE, address = ") + device->addressString());
    QDomElement element = document.createElement(QStringLiteral("device"));
    parent.appendChild(element);
    element.setAttribute(QStringLiteral("name"), device->name());
    element.setAttribute(QStringLiteral("id"), device->id());
    // Every device gets a settings element; an info that is not an NpDeviceInfo yields the values
    // of a default-constructed one.
    const NpDeviceInfo info = device->info().value<NpDeviceInfo>();
    QDomElement settings = document.createElement(QStringLiteral("settings"));
    element.appendChild(settings);
    settings.setAttribute(QStringLiteral("timeout"), info.timeout());
    settings.setAttribute(QStringLiteral("address"), info.networkAddress());

    const QList<QSharedPointer<qel_core::network::ABlock>> blocks = device->blocks();
    logDebug("saveDevice",
        blocks.isEmpty() ? QStringLiteral("NpNetworkLoader: deviceBlockList is empty")
                         : QStringLiteral("NpNetworkLoader: device blocks > 0"));
    for (const QSharedPointer<qel_core::network::ABlock> &b : blocks) {
        TarvexNpBlock *block = qobject_cast<TarvexNpBlock *>(b.data());
        // A block that is not a TarvexNpBlock, or that has no identifier, is skipped, because its
        // module could not be found again on load.
        if (!block || !block->identifier()) {
            logError("saveDevice", QStringLiteral("Can not cast device block to TarvexNpBlock"));
            continue;
        }
        const QSharedPointer<TarvexNpIdentifier> identifier = block->identifier();
        QDomElement module = document.createElement(QStringLiteral("module"));
        element.appendChild(module);
        // id and version are what parseParameters uses to find the block again; name is written
        // but not read by this loader.
        module.setAttribute(QStringLiteral("id"), identifier->id);
        module.setAttribute(QStringLiteral("version"), identifier->version);
        module.setAttribute(QStringLiteral("name"), identifier->name);
        QDomElement parameters = document.createElement(QStringLiteral("parameters"));
        module.appendChild(parameters);
        // The block keeps its parameters in no particular order; the map lists them by id, so
        // it is the same from run to run.
        QList<QSharedPointer<AParameter>> own = block->parameters();
        // Ties on id are broken by object name, and stable_sort keeps equal pairs in their current
        // order.
        std::stable_sort(own.begin(), own.end(),
            [](const QSharedPointer<AParameter> &x, const QSharedPointer<AParameter> &y) {
                return x->id() != y->id() ? x->id() < y->id() : x->objectName() < y->objectName();
            });
        logDebug(
            "saveDevice", QStringLiteral("Trying to SAVE PARAMETERS size=") + QString::number(own.size()));
        for (const QSharedPointer<AParameter> &p : own)
            saveParameter(p.data(), parameters, document);
    }
    saveConnections(device->connections(), element, document);
}

void NpNetworkLoader::saveParameter(AParameter *parameter, QDomElement &parent, QDomDocument &document)
{
    QDomElement item = document.createElement(QStringLiteral("item"));
    parent.appendChild(item);
    // The object name is stored as the item id because parseParameters looks parameters up by that
    // name.
    item.setAttribute(QStringLiteral("id"), parameter->objectName());
    item.setAttribute(QStringLiteral("visible"), yesNo(parameter->isVisible()));
    TParameter *telemetry = qobject_cast<TParameter *>(parameter);
    // Non-telemetry parameters store only visibility.
    if (!telemetry)
        return;
    QDomElement control = document.createElement(QStringLiteral("control"));
    item.appendChild(control);
    // auto and controlled are always written for telemetry; severity and limits only for a
    // controllable parameter that is controlled.
    control.setAttribute(QStringLiteral("auto"), yesNo(telemetry->isAutoupdate()));
    control.setAttribute(QStringLiteral("controlled"), yesNo(telemetry->isControlled()));
    if (!telemetry->isControllable() || !telemetry->isControlled())
        return;
    const QVariant severity = telemetry->severity();
    // Severity is written only if valid and listed in the table; for example, 3 gives "alert".
    for (const SeverityWord &word : kSeverities) {
        if (severity.isValid() && severity.toInt() == word.number)
            control.setAttribute(QStringLiteral("severity"), QLatin1String(word.word));
    }
    // A limit held by another parameter of the block is stored with that parameter.
    const struct
    {
        const char *attribute;
        const char *reference;
        QVariant value;
    } limits[] = {{"min", "minCref", telemetry->minC()}, {"max", "maxCref", telemetry->maxC()},
        {"normal", "normalref", telemetry->normal()}};
    // For example, a valid minC of 10 with no valid minCref property gives min="10". A null
    // QVariant is skipped.
    for (const auto &limit : limits) {
        if (limit.value.isValid() && !telemetry->property(limit.reference).isValid())
            control.setAttribute(QLatin1String(limit.attribute), limit.value.toString());
    }
}

void NpNetworkLoader::saveConnections(
    const QList<QSharedPointer<Connection>> &connectors, QDomElement &parent, QDomDocument &document)
{
    logDebug("saveConnections", QStringLiteral("NpNetworkLoader: try to SAVE CONNECTIONS...."));
    // An empty connector list is logged, but an empty connections element is still written.
    if (connectors.isEmpty())
        logError(
            "saveConnections", QStringLiteral("NpNetworkLoader: ERROR!!! object connecters list is empty"));
    QDomElement element = document.createElement(QStringLiteral("connections"));
    parent.appendChild(element);
    for (const QSharedPointer<Connection> &c : connectors) {
        if (!c) {
            logError("saveConnections", QStringLiteral("NpNetworkLoader: manager connector pointer IS NULL"));
            continue;
        }
        const QList<QPointer<QObject>> peers = c->connectedObjects();
        if (peers.isEmpty())
            logDebug("saveConnections",
                QStringLiteral("NpNetworkLoader :") + c->caption()
                    + QStringLiteral(" : Connected list is empty"));
        for (const QPointer<QObject> &p : peers) {
            // Only peers that are still Connection objects are written; a peer that has gone
            // leaves no item.
            Connection *peer = qobject_cast<Connection *>(p.data());
            if (!peer)
                continue;
            QDomElement item = document.createElement(QStringLiteral("item"));
            element.appendChild(item);
            // object_id is the owner device's id, or -1 for the manager. A peer owned by anything
            // else gets an item without object_id.
            if (TarvexNpDevice *owner = qobject_cast<TarvexNpDevice *>(peer->owner()))
                item.setAttribute(QStringLiteral("object_id"), owner->id());
            else if (qobject_cast<NpManager *>(peer->owner()))
                item.setAttribute(QStringLiteral("object_id"), -1);
            item.setAttribute(QStringLiteral("side"), c->name());
            item.setAttribute(QStringLiteral("foreign_side"), peer->name());
            logDebug("saveConnections",
                QStringLiteral("\nSide = ") + c->name() + QStringLiteral("Foreign side = ") + peer->name());
        }
    }
}

} // namespace network
} // namespace np
