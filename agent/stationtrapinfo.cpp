/*
 * Out-of-line default constructor and virtual destructor of the station record.
 */
#include "agent/stationtrapinfo.h"

StationTrapInfo::StationTrapInfo() = default;

StationTrapInfo::~StationTrapInfo() = default;
