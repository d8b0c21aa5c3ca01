/*
 * Guards the agent's stop behind a changing random code that is drawn at construction and again on
 * each get and compared on set.
 */
#include "commands/stopprocessor.h"

#include <QRandomGenerator>

// The code is drawn here, so a set that comes before any get has to guess it.
StopProcessor::StopProcessor(QObject* parent)
    : CommandInterface(parent), m_code(drawCode())
{
}

StopProcessor::~StopProcessor() = default;

int StopProcessor::drawCode()
{
    // generate() % 1000 lies in 0..999, so codes run 1..1000. Code 0 is never drawn, so a null
    // value (read as 0) can never match.
    return int(QRandomGenerator::global()->generate() % 1000) + 1;
}

CommandResult StopProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    const int code = drawCode();
    // Kept in an atomic because get and set may run on different threads; a later get replaces the
    // code an earlier get handed out.
    m_code.storeRelaxed(code);
    result = code;
    return COMMAND_OK;
}

CommandResult StopProcessor::setx(const QVariant& value)
{
    bool ok = false;
    const int code = value.isNull() ? 0 : value.toInt(&ok);
    if (!ok || code != m_code.loadRelaxed())
        return COMMAND_ERROR;
    notify();
    return COMMAND_OK;
}

bool StopProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand StopProcessor::type() const
{
    return STOP_COMMAND;
}
