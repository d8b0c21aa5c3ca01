/*
 * Serves a fixed field-list text given at construction. A get hands that text back whatever the
 * request holds, and every set is refused, so the command cannot change it.
 */
#include "commands/trapfieldlistprocessor.h"

TrapFieldListProcessor::TrapFieldListProcessor(const QString& fields, ProcessorCommand command, QObject* parent)
    : CommandInterface(parent)
    , m_fields(fields)
    , m_command(command)
{
}

TrapFieldListProcessor::~TrapFieldListProcessor() = default;

CommandResult TrapFieldListProcessor::get(const QVariant&, QVariant& result)
{
    result = m_fields;
    return COMMAND_OK;
}

CommandResult TrapFieldListProcessor::setx(const QVariant&)
{
    return COMMAND_ERROR;
}

bool TrapFieldListProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand TrapFieldListProcessor::type() const
{
    return m_command;
}
