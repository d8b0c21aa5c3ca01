#pragma once

#include "commands/trapfieldlistprocessor.h"

// Command 63: the fields of the "|" line of station traps.
class StationTrapSource1Processor : public TrapFieldListProcessor
{
    Q_OBJECT
public:
    StationTrapSource1Processor();
};
