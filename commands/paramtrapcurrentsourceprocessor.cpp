#include "commands/paramtrapcurrentsourceprocessor.h"

#include "agent/trapsenderstrategy.h"

ParamTrapCurrentSourceProcessor::ParamTrapCurrentSourceProcessor(ISettings* settings, QObject* parent)
    : TrapCurrentSourceProcessor(settings, TrapSenderStrategy::PARAMETER_SOURCE_KEY,
                                 PARAM_TRAP_CURRENT_SOURCE_COMMAND, parent)
{
}
