/*
 * The blocking stop command: any set tells the stop observers, then reports success through
 * finish; get does nothing.
 */
#include "commands/blockedstopprocessor.h"

BlockedStopProcessor::BlockedStopProcessor(QObject* parent)
    : CommandInterface(parent)
{
}

BlockedStopProcessor::~BlockedStopProcessor() = default;

CommandResult BlockedStopProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    Q_UNUSED(result)
    return COMMAND_OK;
}

CommandResult BlockedStopProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    notify();
    finish(COMMAND_OK);
    return COMMAND_OK;
}

bool BlockedStopProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand BlockedStopProcessor::type() const
{
    return BLOCKED_STOP_COMMAND;
}
