/*
 * Default behaviour for dynamic-table processors: a set is refused, nothing blocks and no progress
 * is measured.
 */
#include "commands/dynamicprocessor.h"

#include "foundation/logsystem.h"

DynamicProcessor::DynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent)
    : ProcessorNetwork(network, parent)
{
}

DynamicProcessor::~DynamicProcessor() = default;

CommandResult DynamicProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

bool DynamicProcessor::isBlocking() const
{
    return false;
}

bool DynamicProcessor::progress(quint8& percent)
{
    Q_UNUSED(percent)
    return true;
}

CommandResult DynamicProcessor::refuse(const QString& who, const QString& text)
{
    LogSystem::instance()->error(who, text);
    return COMMAND_ERROR;
}
