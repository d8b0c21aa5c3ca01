/*
 * Forwards a confirmed stop request to the processor manager; a get always answers 0.
 */
#include "commands/stopcurrenttaskprocessor.h"

#include "commands/processormanager.h"

StopCurrentTaskProcessor::StopCurrentTaskProcessor(QObject* parent)
    : TaskStatusProcessor(STOP_CURRENT_TASK_COMMAND, parent)
{
}

CommandResult StopCurrentTaskProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult StopCurrentTaskProcessor::setx(const QVariant& value)
{
    bool ok = false;
    // A null value, text that is not an integer and 0 are all refused. A non-integer also converts
    // to 0, so it fails either way.
    if (value.isNull() || value.toInt(&ok) == 0 || !ok)
        return COMMAND_ERROR;
    return ProcessorManager::instance()->stopCurrentCommand();
}
