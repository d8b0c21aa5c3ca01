#pragma once

#include "commands/networkrebuildprocessor.h"

// Command 25: forgets every link between the stations: the routing table, the links of the
// segment's stations and the setting "routing-table"; then the map is saved and the map manager
// rebuilds the network from the settings. A set of an integer other than 0 starts it; the command
// does not wait for the rebuild.
class ClearRoutingTableProcessor : public NetworkRebuildProcessor
{
    Q_OBJECT
public:
    ClearRoutingTableProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                               const MapManagerLink& mapManager, QObject* parent = nullptr);
    ~ClearRoutingTableProcessor() override;

    // Answers the integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
};
