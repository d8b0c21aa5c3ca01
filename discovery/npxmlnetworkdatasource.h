#pragma once

#include <QDomElement>
#include <QHash>
#include <QPair>

#include "discovery/npnetworkdatasource.h"

namespace np {
namespace network {

class TarvexNpDeviceBuilder;

// Reads the <network> element of the map file (versions "1.0", "1.1" and "1.2") into
// description records, going back to the element on every call. Stored modules are resolved
// into identifiers with their descriptions through the device builder.
class NpXmlNetworkDataSource : public NpNetworkDataSource
{
public:
    explicit NpXmlNetworkDataSource(const QDomElement &network);

    int networkId() override;
    QString networkName() override;
    QString networkSegment() override;
    bool getManagerInfo(const QString &version, NpManagerItem &item) override;
    bool deviceItems(const QString &version, QList<NpDeviceItem> &items) override;

private:
    bool getDeviceInfo(const QDomElement &element, const QString &version, QList<NpDeviceItem> &items);
    TarvexNpIdentifier parseModule(const QDomElement &element, TarvexNpDeviceBuilder *builder);
    bool parseParameters(const QDomElement &element, const QString &version, NpModuleItem &module);
    void parseControl(const QDomElement &element, NpControlItem &control);
    bool parseSettings(const QDomElement &element, int &timeout, quint8 &address);
    bool parseConnections(int objectId, const QDomElement &element, NpConnectionItems &connections);

    QDomElement m_network;
    // While deviceItems() runs: the module identifiers found so far by id and version, so the
    // stations of a map share one description document per module type.
    QHash<QPair<int, int>, TarvexNpIdentifier> m_identifiers;
};

} // namespace network
} // namespace np
