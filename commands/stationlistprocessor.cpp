/*
 * Shared behaviour of the read-only station list commands: a set or a stop is always refused with
 * an error, and none of them is blocking.
 */
#include "commands/stationlistprocessor.h"

StationListProcessor::StationListProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent)
    : ProcessorNetwork(network, parent)
{
}

StationListProcessor::~StationListProcessor() = default;

CommandResult StationListProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    return COMMAND_ERROR;
}

CommandResult StationListProcessor::stop()
{
    return COMMAND_ERROR;
}

bool StationListProcessor::isBlocking() const
{
    return false;
}
