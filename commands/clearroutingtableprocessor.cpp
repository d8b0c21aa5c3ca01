/*
 * Forgets every link between stations. After checking the value and the network, it stores an
 * empty routing-table setting. Then, under the mutex, it has the model's thread clear the routing
 * table and cut every connector of the segment's stations, saves the map and asks for a rebuild.
 * Because the setting is stored first, a failed store answers COMMAND_ERROR before the model is
 * touched.
 */
#include "commands/clearroutingtableprocessor.h"

#include "foundation/constants.h"
#include "model/adevice.h"
#include "model/connection.h"
#include "model/npnetwork.h"

#include <QMutexLocker>

ClearRoutingTableProcessor::ClearRoutingTableProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                       ISettings* settings, const MapManagerLink& mapManager,
                                                       QObject* parent)
    : NetworkRebuildProcessor(network, settings, mapManager, parent)
{
}

ClearRoutingTableProcessor::~ClearRoutingTableProcessor() = default;

CommandResult ClearRoutingTableProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult ClearRoutingTableProcessor::setx(const QVariant& value)
{
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    if (!nonZeroInteger(value) || !network)
        return COMMAND_ERROR;
    // A table the file cannot clear stays as it is.
    if (!storeSettings({{QString(), ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH}}))
        return COMMAND_ERROR;
    // The lock is held from here to the return, through saveMap and rebuild.
    QMutexLocker locker(&m_mutex);
    // The connectors live in the model's thread: they are cut there.
    inModelThread([network] {
        network->routingTable().clear();
        // Only the connectors of segmentDevices are cut, not those of every device in the network.
        for (const QSharedPointer<qel_core::network::ADevice>& station : network->segmentDevices()) {
            for (const QSharedPointer<qel_core::network::Connection>& connector : station->connections())
                connector->removeAll();
        }
    });
    // Neither saveMap nor rebuild is checked; once the store has succeeded, the set answers
    // COMMAND_OK.
    saveMap();
    rebuild();
    return COMMAND_OK;
}

bool ClearRoutingTableProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ClearRoutingTableProcessor::type() const
{
    return CLEAR_ROUTING_TABLE_COMMAND;
}
