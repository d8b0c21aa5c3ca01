#pragma once

#include "commands/networkrebuildprocessor.h"

#include <QList>

// Command 26: one link of the routing table, which station lies behind a port (1 "np_a", 2 "np_b",
// 3 "np_radio") of a station. A get takes {address, port} and answers the station at the other
// end. A set takes {address, port, other address} (0 removes the link recorded from that end),
// stores the table in "routing-table", saves the map and has the map manager rebuild the network;
// the command ends with the rebuild's result.
class RoutingTableProcessor : public NetworkRebuildProcessor
{
    Q_OBJECT
public:
    RoutingTableProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                          const MapManagerLink& mapManager, QObject* parent = nullptr);
    ~RoutingTableProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

    // The connector name of a port number 1 to 3.
    static QString connectorName(int port);

private:
    // Takes the list of a request or a value: 2 (logged) unless it holds 2 or 3 integers with the
    // first address 0..255, the port 1..3 and the second address 0..255.
    static CommandResult getParams(const QVariant& value, QList<int>& params);
};
