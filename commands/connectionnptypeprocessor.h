#pragma once

#include "commands/networkrebuildprocessor.h"

// Command 6: the port through which the agent reaches the NP network ("np-type") and the connector of
// the cabled station the port is attached to ("np-port", empty or "np_b"). A get answers the display
// text of the manager's connection. A set stores the choice, saves the map and has the map manager
// rebuild the network from the settings, which captures the new port; the command ends with the
// rebuild's result.
class ConnectionNPTypeProcessor : public NetworkRebuildProcessor
{
    Q_OBJECT
public:
    ConnectionNPTypeProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                              const MapManagerLink& mapManager, QObject* parent = nullptr);
    ~ConnectionNPTypeProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    // Stores the port and its side as one change. For side B the manager's connector is then attached
    // to the "np_b" connector of the station it is cabled to; when there is none, the reason is logged
    // and the station's default connector is stored. False when the file cannot hold the change.
    bool storeSided(const QString& type, bool sideB);
};
