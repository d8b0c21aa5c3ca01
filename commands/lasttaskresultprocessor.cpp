/*
 * Answers command 32 from the processor manager's record of the last blocking command's result,
 * turned into an int; the request is not read.
 */
#include "commands/lasttaskresultprocessor.h"

#include "commands/processormanager.h"

LastTaskResultProcessor::LastTaskResultProcessor(QObject* parent)
    : TaskStatusProcessor(LAST_TASK_RESULT_COMMAND, parent)
{
}

CommandResult LastTaskResultProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = int(ProcessorManager::instance()->lastResult());
    return COMMAND_OK;
}
