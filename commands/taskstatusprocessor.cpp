/*
 * Common base for the task state commands: it keeps the command type it is given, is never
 * blocking, and accepts every set without acting on it.
 */
#include "commands/taskstatusprocessor.h"

TaskStatusProcessor::TaskStatusProcessor(ProcessorCommand type, QObject* parent)
    : CommandInterface(parent), m_type(type)
{
}

TaskStatusProcessor::~TaskStatusProcessor() = default;

// Subclasses whose command acts override this, as StopCurrentTaskProcessor does.
CommandResult TaskStatusProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    return COMMAND_OK;
}

bool TaskStatusProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand TaskStatusProcessor::type() const
{
    return m_type;
}
