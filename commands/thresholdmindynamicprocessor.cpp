/*
 * Serves the lower control threshold, THRESHOLD_MIN_DYNAMIC_COMMAND, by handing Lower to the
 * shared threshold processor.
 */
#include "commands/thresholdmindynamicprocessor.h"

ThresholdMinDynamicProcessor::ThresholdMinDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                           QObject* parent)
    : ThresholdDynamicProcessor(network, Lower, parent)
{
}

ThresholdMinDynamicProcessor::~ThresholdMinDynamicProcessor() = default;

ProcessorCommand ThresholdMinDynamicProcessor::type() const
{
    return THRESHOLD_MIN_DYNAMIC_COMMAND;
}
