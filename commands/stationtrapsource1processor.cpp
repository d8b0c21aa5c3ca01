/*
 * Fixes the field list to STATION_TRAP_FIELDS and the command type; everything else is inherited.
 */
#include "commands/stationtrapsource1processor.h"

#include "foundation/constants.h"

StationTrapSource1Processor::StationTrapSource1Processor()
    : TrapFieldListProcessor(STATION_TRAP_FIELDS, STATION_TRAP_SOURCE_1_COMMAND)
{
}
