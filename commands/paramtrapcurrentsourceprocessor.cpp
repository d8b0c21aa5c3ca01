/*
 * Binds the generic trap current source processor to the parameter source key and its command id.
 */
#include "commands/paramtrapcurrentsourceprocessor.h"

#include "foundation/itrapsources.h"

ParamTrapCurrentSourceProcessor::ParamTrapCurrentSourceProcessor(ISettings* settings, QObject* parent)
    : TrapCurrentSourceProcessor(settings, ITrapSources::PARAMETER_SOURCE_KEY,
                                 PARAM_TRAP_CURRENT_SOURCE_COMMAND, parent)
{
}
