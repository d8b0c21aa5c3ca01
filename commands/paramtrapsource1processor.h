#pragma once

#include "commands/trapfieldlistprocessor.h"

// Command 61: the fields of the "|" line of parameter traps.
class ParamTrapSource1Processor : public TrapFieldListProcessor
{
    Q_OBJECT
public:
    explicit ParamTrapSource1Processor(QObject* parent = nullptr);
};
