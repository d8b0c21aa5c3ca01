/*
 * Serves the upper control threshold, THRESHOLD_MAX_DYNAMIC_COMMAND, by handing Upper to the
 * shared threshold processor.
 */
#include "commands/thresholdmaxdynamicprocessor.h"

ThresholdMaxDynamicProcessor::ThresholdMaxDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                           QObject* parent)
    : ThresholdDynamicProcessor(network, Upper, parent)
{
}

ThresholdMaxDynamicProcessor::~ThresholdMaxDynamicProcessor() = default;

ProcessorCommand ThresholdMaxDynamicProcessor::type() const
{
    return THRESHOLD_MAX_DYNAMIC_COMMAND;
}
