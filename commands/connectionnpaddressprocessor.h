#pragma once

#include "commands/agentsettingsprocessor.h"

// Command 5: the NP address of the station cabled to the agent's port ("np-address"). A get
// answers the address the NP manager sees and asks that station to report its own address again;
// a set of 1 to 254 moves the manager's connection to the station with that address, creating the
// station when the network has none.
class ConnectionNPAddressProcessor : public AgentSettingsProcessor
{
    Q_OBJECT
public:
    ConnectionNPAddressProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                                 QObject* parent = nullptr);
    ~ConnectionNPAddressProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    ProcessorCommand type() const override;
};
