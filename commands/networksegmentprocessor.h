#pragma once

#include "commands/agentsettingsprocessor.h"
#include "commands/mapmanagerlink.h"

// Command 21: the network segment ("network-segment"), the NP addresses of the stations the agent
// serves. A get answers the segment as a 254-character bitmap. A set takes a bitmap or a comma list
// of addresses, saves it, makes it the network's segment, removes the stations outside it, saves
// the map and has the map manager rebuild the network from the settings without waiting for it.
class NetworkSegmentProcessor : public AgentSettingsProcessor
{
    Q_OBJECT
public:
    NetworkSegmentProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                            const MapManagerLink& mapManager, QObject* parent = nullptr);
    ~NetworkSegmentProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    ProcessorCommand type() const override;

    // A bitmap of exactly 254 digits is taken as it is. Any other text is a comma list (empty items
    // dropped) read up to the first item that is no number from 1 to 254: a non-number refuses the
    // whole text, an out-of-range number ends the list. A text without items, or with a control
    // character anywhere, is refused.
    static bool acceptStationSet(const QString& text, QString& accepted);

public slots:
    void onReconfiguredx(bool ok);

private:
    MapManagerLink m_mapManager;
};
