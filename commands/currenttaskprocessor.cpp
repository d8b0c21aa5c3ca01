/*
 * Answers command 29 from the processor manager's current command type, as an int. The request is
 * ignored and the result is always COMMAND_OK.
 */
#include "commands/currenttaskprocessor.h"

#include "commands/processormanager.h"

CurrentTaskProcessor::CurrentTaskProcessor(QObject* parent)
    : TaskStatusProcessor(CURRENT_TASK_COMMAND, parent)
{
}

CommandResult CurrentTaskProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = int(ProcessorManager::instance()->currentCommandType());
    return COMMAND_OK;
}
