/*
 * Turns a map's <network> DOM element into manager and station description records for the network
 * loader, walking the element again on every public call. getManagerInfo reads the first child
 * element as the manager, with its settings and connections. deviceItems reads every later child
 * as a <device> made of settings, consecutive <module> elements and connections. Module (id,
 * version) pairs are resolved through the TarvexNpDeviceBuilder singleton and cached in
 * m_identifiers until deviceItems returns. Problems are logged through LogSystem under
 * "NpXmlNetworkDataSource::" plus the operation name, and a false result from a step stops the
 * walk.
 */
#include "discovery/npxmlnetworkdatasource.h"

#include "discovery/tarvexnpdevicebuilder.h"
#include "foundation/logsystem.h"
#include "foundation/stationset.h"

namespace np {
namespace network {

namespace {
const QString kWho = QStringLiteral("NpXmlNetworkDataSource::");

// Builds the log source; for example, who("getManagerInfo") gives
// "NpXmlNetworkDataSource::getManagerInfo".
QString who(const char *operation)
{
    return kWho + QLatin1String(operation);
}

void logError(const char *operation, const QString &text)
{
    LogSystem::instance()->error(who(operation), text);
}

void logDebug(const char *operation, const QString &text)
{
    LogSystem::instance()->debug(who(operation), text);
}

QString foundTagText(const QString &expected, const QString &found)
{
    return QStringLiteral("Expected tag \"") + expected + QStringLiteral("\", founded tag is ") + found;
}

// The pair of errors for an element whose tag is not the expected one (found is empty when
// there is no element).
void wrongTag(const char *operation, const QString &expected, const QString &found)
{
    logError(operation, QStringLiteral("Cannot parse part, expected tag is not coincides with that found."));
    logError(operation, foundTagText(expected, found));
}

// Versions "1.0" and "1.1" store the parameter name without "param" and the port name in
// the attributes com, np_connection_type and control_str.
bool isOldVersion(const QString &version)
{
    return version == QLatin1String("1.0") || version == QLatin1String("1.1");
}

bool isYes(const QString &text)
{
    return text == QLatin1String("yes");
}
} // namespace

// The element is kept even when its tag is wrong: the mismatch is only logged, and later calls
// read whatever the element holds.
NpXmlNetworkDataSource::NpXmlNetworkDataSource(const QDomElement &network)
    : m_network(network)
{
    if (network.tagName() != QLatin1String("network"))
        wrongTag("NpXmlNetworkDataSource", QStringLiteral("network"), network.tagName());
}

// -1 is the fallback handed to toIntOrDefault for an absent or unreadable id.
int NpXmlNetworkDataSource::networkId()
{
    return toIntOrDefault(m_network.attribute(QStringLiteral("id")), -1);
}

QString NpXmlNetworkDataSource::networkName()
{
    return m_network.attribute(QStringLiteral("name"));
}

QString NpXmlNetworkDataSource::networkSegment()
{
    return m_network.attribute(QStringLiteral("network_segment"));
}

bool NpXmlNetworkDataSource::getManagerInfo(const QString &version, NpManagerItem &item)
{
    // The manager must be the very first child element; a null element has an empty tag name and
    // fails this check as well.
    const QDomElement manager = m_network.firstChildElement();
    if (manager.tagName() != QLatin1String("manager")) {
        wrongTag("getManagerInfo", QStringLiteral("manager"), manager.tagName());
        return false;
    }
    // The item's current values are passed as defaults, so an absent attribute leaves the caller's
    // preset in place.
    item.update = toIntOrDefault(manager.attribute(QStringLiteral("update")), item.update);
    item.reconfigure = toIntOrDefault(manager.attribute(QStringLiteral("reconfigure")), item.reconfigure);
    const QString control = manager.attribute(QStringLiteral("network_control"));
    // An absent or empty network_control means control is on; any value other than "yes" turns it
    // off.
    item.networkControl = control.isEmpty() || isYes(control);

    QString portName;
    // Old versions with a com attribute join the upper-cased type and control string with a
    // backslash, e.g. "tcp" and "host" give "TCP\HOST". Version "1.2" takes interface as it is;
    // any other case leaves the name empty.
    if (isOldVersion(version) && manager.hasAttribute(QStringLiteral("com")))
        portName = manager.attribute(QStringLiteral("np_connection_type")).toUpper() + QLatin1Char('\\')
            + manager.attribute(QStringLiteral("control_str")).toUpper();
    else if (version == QLatin1String("1.2"))
        portName = manager.attribute(QStringLiteral("interface"));
    item.interface = portName;
    // Only the low byte is kept, so a stored 300 becomes 44.
    item.connectedDeviceAddress
        = quint8(toIntOrDefault(manager.attribute(QStringLiteral("connected_device_address")),
                     item.connectedDeviceAddress)
            & 0xFF);

    // Settings must be the manager's first child and connections the next sibling. Connections are
    // read only when the settings succeed, and they are stored under key -1.
    const QDomElement settings = manager.firstChildElement();
    bool ok = parseSettings(settings, item.timeout, item.address);
    if (ok)
        ok = parseConnections(-1, settings.nextSiblingElement(), item.connections);
    // Logged whether or not parsing succeeded.
    logDebug("getManagerInfo",
        QStringLiteral("NpNetworkLoader: current com ") + manager.attribute(QStringLiteral("com")));
    return ok;
}

bool NpXmlNetworkDataSource::deviceItems(const QString &version, QList<NpDeviceItem> &items)
{
    // The first child element is the manager's place, whatever it holds.
    bool ok = false;
    // The holder's description index, read once for all the stations.
    TarvexNpDeviceBuilder::instance()->reloadDescriptions();
    // The walk stops at the first station that fails. ok starts false, so a network with nothing
    // after the manager reports failure.
    for (QDomElement e = m_network.firstChildElement().nextSiblingElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        ok = getDeviceInfo(e, version, items);
        if (!ok)
            break;
    }
    // Emptying the cache here makes the next call resolve identifiers again against the freshly
    // reloaded descriptions.
    m_identifiers.clear();
    return ok;
}

bool NpXmlNetworkDataSource::getDeviceInfo(
    const QDomElement &element, const QString &version, QList<NpDeviceItem> &items)
{
    if (element.tagName() != QLatin1String("device")) {
        wrongTag("getDeviceInfo", QStringLiteral("device"), element.tagName());
        return false;
    }
    logDebug("getDeviceInfo", QStringLiteral("Start to parse component DEVICE"));
    NpDeviceItem item;
    // The -1 fallback is rejected just below, so a station needs a non-negative id.
    item.id = toIntOrDefault(element.attribute(QStringLiteral("id")), -1);
    if (item.id < 0) {
        logError("getDeviceInfo", QStringLiteral("NpNetworkLoader: Device id < 0"));
        return false;
    }
    item.name = element.attribute(QStringLiteral("name"));

    // The first child is taken as the settings whatever its tag; a failure keeps the defaults.
    QDomElement e = element.firstChildElement();
    // The result is ignored, and e moves on even when the first child was not <settings>, so the
    // next sibling is always taken as the first module.
    parseSettings(e, item.timeout, item.address);
    e = e.nextSiblingElement();
    const QDomElement firstModule = e;

    TarvexNpDeviceBuilder *builder = TarvexNpDeviceBuilder::instance();
    // Modules are the consecutive <module> siblings. The loop stops at the first other tag, which
    // is then expected to be <connections>. Identifiers with an empty name or an id of 0 or less
    // are dropped.
    for (; e.tagName() == QLatin1String("module"); e = e.nextSiblingElement()) {
        const TarvexNpIdentifier identifier = parseModule(e, builder);
        if (!identifier.name.isEmpty() && identifier.id > 0)
            item.identifiers.append(identifier);
    }
    // The stored parameter settings are kept only when at least one module was found.
    if (!item.identifiers.isEmpty()) {
        // The second pass restarts at firstModule and again ends on the element after the modules,
        // so e points at the connections either way. Parameters are gathered for every module
        // element, including those whose identifier was dropped.
        for (e = firstModule; e.tagName() == QLatin1String("module"); e = e.nextSiblingElement()) {
            NpModuleItem module;
            parseParameters(e, version, module);
            item.modules.append(module);
        }
    }
    // The station is appended even when its connections fail, so items can hold it while false is
    // returned.
    const bool ok = parseConnections(item.id, e, item.connections);
    items.append(item);
    return ok;
}

TarvexNpIdentifier NpXmlNetworkDataSource::parseModule(
    const QDomElement &element, TarvexNpDeviceBuilder *builder)
{
    if (element.tagName() != QLatin1String("module")) {
        wrongTag("parseModule", QStringLiteral("module"), element.tagName());
        return TarvexNpIdentifier();
    }
    logDebug("parseModule", QStringLiteral("start to parse component MODULE"));
    const QString idText = element.attribute(QStringLiteral("id"));
    const QString versionText = element.attribute(QStringLiteral("version"));
    // An unreadable id or version becomes 0 in the key.
    const QPair<int, int> key(toIntOrDefault(idText, 0), toIntOrDefault(versionText, 0));
    auto known = m_identifiers.constFind(key);
    // Failed lookups are cached too. An unknown pair is therefore asked of the builder once per
    // deviceItems call, but it is logged for every module that carries it.
    if (known == m_identifiers.constEnd())
        known = m_identifiers.insert(key, builder->identifier(key.first, key.second));
    const TarvexNpIdentifier identifier = known.value();
    if (identifier.name.isEmpty() || identifier.id <= 0)
        logError("parseModule",
            QStringLiteral("Cannot get identifier for module with id = ") + idText
                + QStringLiteral(" version = ") + versionText);
    return identifier;
}

bool NpXmlNetworkDataSource::parseParameters(
    const QDomElement &element, const QString &version, NpModuleItem &module)
{
    logDebug("parseParameters", QStringLiteral("Start to parse parameters!!!!!!!!!!!!!!!!"));
    // Unlike the other checks, this one logs only the found-tag line.
    if (element.tagName() != QLatin1String("module")) {
        logError("parseParameters", foundTagText(QStringLiteral("module"), element.tagName()));
        return false;
    }
    module.id = toIntOrDefault(element.attribute(QStringLiteral("id")), 0);
    module.version = toIntOrDefault(element.attribute(QStringLiteral("version")), 0);
    const QDomElement parameters = element.firstChildElement();
    if (parameters.tagName() != QLatin1String("parameters")) {
        wrongTag("parseParameters", QStringLiteral("parameters"), parameters.tagName());
        return false;
    }
    logDebug("parseParameters",
        QStringLiteral("Start to parse component PARAMETERS for module id=")
            + element.attribute(QStringLiteral("id")));
    // In versions "1.0" and "1.1", an item id "5" is stored as "param5"; later versions take the
    // id as it is.
    const QString prefix = isOldVersion(version) ? QStringLiteral("param") : QString();
    // Only <item> children count; other elements under <parameters> are skipped.
    for (QDomElement e = parameters.firstChildElement(QStringLiteral("item")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("item"))) {
        NpParameterItem parameter;
        parameter.id = prefix + e.attribute(QStringLiteral("id"));
        parameter.visible = isYes(e.attribute(QStringLiteral("visible")));
        // An item's first child element, if any, is its control. parseControl logs a wrong tag and
        // keeps the defaults.
        const QDomElement control = e.firstChildElement();
        parameter.hasControl = !control.isNull();
        if (parameter.hasControl)
            parseControl(control, parameter.control);
        module.parameters.append(parameter);
    }
    return true;
}

void NpXmlNetworkDataSource::parseControl(const QDomElement &element, NpControlItem &control)
{
    if (element.tagName() != QLatin1String("control")) {
        logError("parseControl", QStringLiteral("Has not got CONTROL, current tag=") + element.tagName());
        return;
    }
    control.autoupdate = isYes(element.attribute(QStringLiteral("auto")));
    // The first spelling that is not empty decides.
    QString controlled;
    // An absent attribute reads as an empty string. For example, control="" with controled="yes"
    // gives yes.
    for (const char *name : {"control", "controled", "controlled"}) {
        controlled = element.attribute(QLatin1String(name));
        if (!controlled.isEmpty())
            break;
    }
    control.controlled = isYes(controlled);
    control.severity = element.attribute(QStringLiteral("severity"));
    control.normal = element.attribute(QStringLiteral("normal"));
    control.min = element.attribute(QStringLiteral("min"));
    control.max = element.attribute(QStringLiteral("max"));
}

// Fills timeout and address in place; absent attributes keep the incoming values. Returns false
// only on a wrong tag.
bool NpXmlNetworkDataSource::parseSettings(const QDomElement &element, int &timeout, quint8 &address)
{
    if (element.tagName() != QLatin1String("settings")) {
        wrongTag("parseSettings", QStringLiteral("settings"), element.tagName());
        return false;
    }
    timeout = toIntOrDefault(element.attribute(QStringLiteral("timeout")), timeout);
    // Kept as stored maps have it: a time-out over 10 s reads as 3 s.
    if (timeout > 10)
        timeout = 3;
    // Only the low byte of the address is kept, as for the manager's connected address.
    address = quint8(toIntOrDefault(element.attribute(QStringLiteral("address")), address) & 0xFF);
    return true;
}

bool NpXmlNetworkDataSource::parseConnections(
    int objectId, const QDomElement &element, NpConnectionItems &connections)
{
    if (element.tagName() != QLatin1String("connections")) {
        wrongTag("parseConnections", QStringLiteral("connections"), element.tagName());
        return false;
    }
    logDebug("parseConnections", QStringLiteral("Start to parse component CONNECTION"));
    // A <connections> element without <item> children logs the mismatch but still succeeds,
    // storing an empty list.
    QDomElement e = element.firstChildElement();
    if (e.tagName() != QLatin1String("item"))
        logError("parseConnections", foundTagText(QStringLiteral("item"), e.tagName()));
    QList<NpConnectionItem> links;
    for (; e.tagName() == QLatin1String("item"); e = e.nextSiblingElement()) {
        NpConnectionItem link;
        // QString::toInt gives 0 for a missing or non-numeric object_id.
        link.objectId = e.attribute(QStringLiteral("object_id")).toInt();
        link.side = e.attribute(QStringLiteral("side"));
        link.foreignSide = e.attribute(QStringLiteral("foreign_side"));
        links.append(link);
    }
    // The key is the owner: -1 for the manager, otherwise the station id.
    connections.insert(objectId, links);
    return true;
}

} // namespace network
} // namespace np
