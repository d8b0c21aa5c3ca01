#pragma once

#include <QSharedPointer>

#include "discovery/npnetworkdatasource.h"

class ISettings;

namespace np {
namespace network {
class NpNetwork;
}
} // namespace np

// The agent's default NP network described from the settings alone: the manager on the
// configured port attached to the station of "np-address", the stations of the segment and
// the stations joined by the same-kind links of the network's routing table. Reads the
// settings anew on every call.
class NpSettingsNetworkDataSource : public np::network::NpNetworkDataSource
{
public:
    NpSettingsNetworkDataSource(const QSharedPointer<np::network::NpNetwork> &network, ISettings *settings);

    int networkId() override;
    QString networkName() override;
    QString networkSegment() override;
    bool getManagerInfo(const QString &version, np::network::NpManagerItem &item) override;
    bool deviceItems(const QString &version, QList<np::network::NpDeviceItem> &items) override;

private:
    QString text(const QString &key, const QString &branch) const;
    int integer(const QString &key, const QString &branch) const;
    quint8 managerAddress() const;

    ISettings *m_settings;
    QSharedPointer<np::network::NpNetwork> m_network;
};
