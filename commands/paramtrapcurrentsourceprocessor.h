#pragma once

#include "commands/trapcurrentsourceprocessor.h"

// Command 59: the trap source id of parameter traps ("param-trap-current-source").
class ParamTrapCurrentSourceProcessor : public TrapCurrentSourceProcessor
{
    Q_OBJECT
public:
    explicit ParamTrapCurrentSourceProcessor(ISettings* settings, QObject* parent = nullptr);
};
