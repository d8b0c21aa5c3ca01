/*
 * Gives the generic trap field list processor the parameter trap fields and its command id.
 */
#include "commands/paramtrapsource1processor.h"

#include "foundation/constants.h"

ParamTrapSource1Processor::ParamTrapSource1Processor(QObject* parent)
    : TrapFieldListProcessor(PARAMETER_TRAP_FIELDS, PARAM_TRAP_SOURCE_1_COMMAND, parent)
{
}
