/*
 * Binds the generic trap source command to the station source key and
 * STATION_TRAP_CURRENT_SOURCE_COMMAND; all of its behaviour is inherited.
 */
#include "commands/stationtrapcurrentsourceprocessor.h"

#include "foundation/itrapsources.h"

StationTrapCurrentSourceProcessor::StationTrapCurrentSourceProcessor(ISettings* settings, QObject* parent)
    : TrapCurrentSourceProcessor(settings, ITrapSources::STATION_SOURCE_KEY,
                                 STATION_TRAP_CURRENT_SOURCE_COMMAND, parent)
{
}
