#pragma once

#include "commands/trapcurrentsourceprocessor.h"

// Command 60: the trap source id of station traps ("station-trap-current-source").
class StationTrapCurrentSourceProcessor : public TrapCurrentSourceProcessor
{
    Q_OBJECT
public:
    explicit StationTrapCurrentSourceProcessor(ISettings* settings, QObject* parent = nullptr);
};
