#pragma once

#include "model/networkbuilder.h"

class IConnectionTypeProcessor;
class ISettings;

namespace np {
namespace network {

// Builds the NP network type: an NpNetwork that knows the connection-type processor and
// starts with the routing table that the settings hold.
class TarvexNpNetworkBuilder : public qel_core::network::NetworkBuilder
{
public:
    TarvexNpNetworkBuilder(ISettings *settings, IConnectionTypeProcessor *connectionTypeProcessor);

    // The parent is not passed on and the segment number sets nothing: the network has no
    // parent, and its stations come from the loader.
    QSharedPointer<qel_core::network::ANetwork> build(
        int id, const QString &name, int segment, QObject *parent) override;

private:
    ISettings *m_settings;
    IConnectionTypeProcessor *m_connectionTypeProcessor;
};

} // namespace network
} // namespace np
