#pragma once

#include "commands/networkrebuildprocessor.h"

// Command 22: throws away every station of the network and has the map manager build the network
// again from the settings. A set of an integer other than 0 starts it; the command does not wait for
// the rebuild.
class ClearNetworkConfigProcessor : public NetworkRebuildProcessor
{
    Q_OBJECT
public:
    ClearNetworkConfigProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                const MapManagerLink& mapManager, QObject* parent = nullptr);
    ~ClearNetworkConfigProcessor() override;

    // Answers the integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
};
