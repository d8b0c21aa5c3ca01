#pragma once

#include "commands/stationlistprocessor.h"

namespace np {
namespace network {
class TarvexNpDevice;
}
} // namespace np

// Command 34: the configuration text of the station whose NP address the request gives: per
// module "0x<id>/0x<version>/online|offline/rebuild|fault|ok," in the station's module order,
// followed by the name of its module with id 11.
class StationConfigInNetworkProcessor : public StationListProcessor
{
    Q_OBJECT
public:
    explicit StationConfigInNetworkProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                             QObject* parent = nullptr);
    ~StationConfigInNetworkProcessor() override;

    // 2 for a request that is no integer or whose low 8 bits are 0, and when no station with that
    // address has a module.
    CommandResult get(const QVariant& request, QVariant& result) override;
    ProcessorCommand type() const override;

    // The empty text for a station without modules.
    static QString configurationText(const np::network::TarvexNpDevice& station);
};
