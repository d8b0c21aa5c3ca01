#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QSharedPointer>
#include <QStringList>

#include "discovery/npnetworkdatasource.h"
#include "model/networkloader.h"

namespace qel_core {
namespace network {
class AParameter;
class Connection;
class TParameter;
} // namespace network
} // namespace qel_core

namespace np {
namespace network {

class NpManager;
class NpNetwork;
class TarvexNpDevice;
class TarvexNpDeviceBuilder;

// Turns a network description (the <network> element of the map file or the settings) into a
// live NP network with its manager, devices, blocks, parameter settings and links, and writes
// a live network back as a <network> element (always in version "1.2"). Keeps no state;
// runs in the model's thread.
class NpNetworkLoader : public qel_core::network::NetworkLoader
{
public:
    NpNetworkLoader() = default;

    QSharedPointer<qel_core::network::ANetwork> loadNetwork(
        QSharedPointer<qel_core::network::NetworkBuilder> builder, const QDomNode &node,
        const QStringList &tags) override;
    QSharedPointer<qel_core::network::ANetwork> loadNetwork(
        QSharedPointer<qel_core::network::NetworkBuilder> builder, NpNetworkDataSource &source,
        const QStringList &tags);
    // Empties the network (links cut, devices deleted) and fills it again from the source.
    bool loadNetwork(QSharedPointer<NpNetwork> network, NpNetworkDataSource &source, const QStringList &tags);

    void save(QSharedPointer<qel_core::network::ANetwork> network, QSharedPointer<QDomDocument> document,
        QDomNode parent) override;

    // The format version that the tags carry ("saver::" and the version); "1.0" without one.
    static QString version(const QStringList &tags);

private:
    struct Periods
    {
        int update = 0;
        int reconfigure = 0;
    };

    void loadNetworkComponents(NpNetworkDataSource &source, const QStringList &tags, NpNetwork *network);
    bool parseManager(NpNetworkDataSource &source, const QString &version, NpNetwork *network,
        NpConnectionItems &links, Periods &periods);
    bool parseDevice(const NpDeviceItem &item, NpNetwork *network, NpConnectionItems &links);
    bool parseParameters(const NpModuleItem &module, TarvexNpDeviceBuilder *builder);
    void applyControl(const NpControlItem &control, qel_core::network::TParameter *parameter);
    qel_core::network::Connection *getManagerConnector(NpNetwork *network);
    bool createManagerConnections(NpNetwork *network, const QList<NpConnectionItem> &links);
    bool createDeviceConnections(
        NpNetwork *network, TarvexNpDevice *device, const QList<NpConnectionItem> &links);

    void saveManager(NpManager *manager, QDomElement &parent, QDomDocument &document);
    void saveDevice(TarvexNpDevice *device, QDomElement &parent, QDomDocument &document);
    void saveParameter(qel_core::network::AParameter *parameter, QDomElement &parent, QDomDocument &document);
    void saveConnections(const QList<QSharedPointer<qel_core::network::Connection>> &connectors,
        QDomElement &parent, QDomDocument &document);
};

} // namespace network
} // namespace np
