/*
 * Source 2 of station traps: when the record yields station info, the notification gets one text
 * binding under the station trap OID, holding the Russian connection text built from the station's
 * address and online state.
 */
#include "agent/stationtrapsender2strategy.h"

#include "agent/stationtrapinfo.h"
#include "agent/traptexts.h"
#include "foundation/constants.h"

StationTrapSender2Strategy::StationTrapSender2Strategy(ITrapNotifier* notifier)
    : BaseTrapSenderImplStrategy(notifier)
{
}

int StationTrapSender2Strategy::sourceId() const
{
    // The id under which TrapSenderStrategy::add files this sender, and which the stored source
    // setting must name to select it.
    return 2;
}

void StationTrapSender2Strategy::makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                                                  TrapNotification& notification) const
{
    // When the record yields no station info, the notification is left as it came.
    const StationTrapInfo* station = recordOf<StationTrapInfo>(record, SnmpTrapInfo::STATION_TRAP);
    if (station)
        setText(notification, STATION_TRAP_OID, traptexts::station(station->sid, station->online));
}
