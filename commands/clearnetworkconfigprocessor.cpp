/*
 * Clears the network. A valid set deletes every device in the model's thread and then asks for a
 * rebuild; get always answers 0 and the command never blocks. This processor hands its base a null
 * settings controller.
 */
#include "commands/clearnetworkconfigprocessor.h"

#include "model/adevice.h"
#include "model/npnetwork.h"

ClearNetworkConfigProcessor::ClearNetworkConfigProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                         const MapManagerLink& mapManager, QObject* parent)
    : NetworkRebuildProcessor(network, nullptr, mapManager, parent)
{
}

ClearNetworkConfigProcessor::~ClearNetworkConfigProcessor() = default;

CommandResult ClearNetworkConfigProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult ClearNetworkConfigProcessor::setx(const QVariant& value)
{
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    // The value and the network are both checked before any device is touched.
    if (!nonZeroInteger(value) || !network)
        return COMMAND_ERROR;
    // The stations live in the model's thread with their timers: they are removed there.
    inModelThread([network] {
        // The device list is read inside the lambda, so it is the list seen by the model's thread.
        for (const QSharedPointer<qel_core::network::ADevice>& device : network->devices())
            network->deleteDevice(device->id());
    });
    // The outcome of rebuild is not checked; the set answers COMMAND_OK once the rebuild is
    // requested.
    rebuild();
    return COMMAND_OK;
}

bool ClearNetworkConfigProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ClearNetworkConfigProcessor::type() const
{
    return CLEAR_NETWORK_CONFIG_COMMAND;
}
