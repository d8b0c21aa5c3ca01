/*
 * Turns a station record into the source-1 notification: a delimited line of time, address and
 * link state under the fixed station trap OID.
 */
#include "agent/stationtrapsender1strategy.h"

#include "agent/stationtrapinfo.h"
#include "agent/traplinewriter.h"
#include "foundation/constants.h"

StationTrapSender1Strategy::StationTrapSender1Strategy(ITrapNotifier* notifier)
    : BaseTrapSenderImplStrategy(notifier)
{
}

int StationTrapSender1Strategy::sourceId() const
{
    return 1;
}

void StationTrapSender1Strategy::makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                                                  TrapNotification& notification) const
{
    const StationTrapInfo* station = recordOf<StationTrapInfo>(record, SnmpTrapInfo::STATION_TRAP);
    if (!station)
        return;
    // online true is sent as "1" and false as "0", so station 4 going down gives the fields time,
    // "4", "0".
    const QStringList fields{timeText(station->time), QString::number(station->sid),
                             station->online ? QStringLiteral("1") : QStringLiteral("0")};
    setText(notification, STATION_TRAP_OID, TrapLineWriter::line(fields));
}
