/*
 * Makes the NP network object for an id and name and fills its routing table from the text that
 * the settings file keeps under the network configuration branch.
 */
#include "discovery/tarvexnpnetworkbuilder.h"

#include "foundation/constants.h"
#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"
#include "model/npnetwork.h"

namespace np {
namespace network {

TarvexNpNetworkBuilder::TarvexNpNetworkBuilder(
    ISettings *settings, IConnectionTypeProcessor *connectionTypeProcessor)
    : m_settings(settings)
    , m_connectionTypeProcessor(connectionTypeProcessor)
{ }

QSharedPointer<qel_core::network::ANetwork> TarvexNpNetworkBuilder::build(
    int id, const QString &name, int segment, QObject *)
{
    QSharedPointer<NpNetwork> network(new NpNetwork(id, name, segment, m_connectionTypeProcessor, nullptr));
    // Without settings the routing table stays empty.
    if (m_settings) {
        // The text comes from the process-wide settings store; m_settings only names which
        // settings file to read.
        const QString table
            = SettingsGlobal::instance()
                  ->value(ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH, m_settings->settingsName())
                  .toString();
        network->routingTable().decode(table);
    }
    return network;
}

} // namespace network
} // namespace np
