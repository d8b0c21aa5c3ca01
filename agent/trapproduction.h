#pragma once

#include "model/clientreasontype.h"

#include <QList>
#include <QVariant>

class ISnmpTrapSenderStrategy;

namespace qel_core {
namespace network {
class ANetwork;
}
} // namespace qel_core

// Turns one client report of the map's network into the log and into trap records: message texts
// are logged; a station going online or offline becomes a station trap, a parameter raising or
// clearing an alarm a parameter trap, each handed to its strategy when one is given. The values
// are read at the positions of model/clientreportindex.h (the device's values, then the network id).
namespace trapproduction {

void produce(qel_core::network::ClientReasonType reason, const QList<QVariant>& values,
             const qel_core::network::ANetwork& network, ISnmpTrapSenderStrategy* stationStrategy,
             ISnmpTrapSenderStrategy* parameterStrategy);

} // namespace trapproduction
