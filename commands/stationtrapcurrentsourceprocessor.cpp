#include "commands/stationtrapcurrentsourceprocessor.h"

#include "agent/trapsenderstrategy.h"

StationTrapCurrentSourceProcessor::StationTrapCurrentSourceProcessor(ISettings* settings, QObject* parent)
    : TrapCurrentSourceProcessor(settings, TrapSenderStrategy::STATION_SOURCE_KEY,
                                 STATION_TRAP_CURRENT_SOURCE_COMMAND, parent)
{
}
