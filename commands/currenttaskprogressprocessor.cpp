/*
 * Answers command 30 with the processor manager's progress figure for the running command.
 */
#include "commands/currenttaskprogressprocessor.h"

#include "commands/processormanager.h"

CurrentTaskProgressProcessor::CurrentTaskProgressProcessor(QObject* parent)
    : TaskStatusProcessor(CURRENT_TASK_PROGRESS_COMMAND, parent)
{
}

CommandResult CurrentTaskProgressProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    quint8 percent = 0;
    ProcessorManager::instance()->currentCommandProgress(percent);
    result = QVariant::fromValue(uchar(percent));
    return COMMAND_OK;
}
