#pragma once

#include "commands/stationlistprocessor.h"

// Command 33: which stations of the network are online, as a bitmap of 254 characters: character
// i is "1" when the station with NP address i is online. Addresses outside 1..254 are left out.
class StationsInNetworkProcessor : public StationListProcessor
{
    Q_OBJECT
public:
    explicit StationsInNetworkProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                        QObject* parent = nullptr);
    ~StationsInNetworkProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    ProcessorCommand type() const override;
};
