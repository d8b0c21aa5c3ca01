/*
 * Answers command 36 with a parameter's display name, found through the dynamic-parameter base
 * with joined lookup.
 */
#include "commands/parameternamedynamicprocessor.h"

#include "model/aparameter.h"

ParameterNameDynamicProcessor::ParameterNameDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                             QObject* parent)
    : DynamicParameterProcessor(network, LookupJoined, parent)
{
}

ParameterNameDynamicProcessor::~ParameterNameDynamicProcessor() = default;

ProcessorCommand ParameterNameDynamicProcessor::type() const
{
    return PARAMETER_NAME_DYNAMIC_COMMAND;
}

CommandResult ParameterNameDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    Q_UNUSED(who)
    answer(result, qel_core::network::OCTETS, target.parameter->displayName());
    // The name is answered as octets, and this read always ends with COMMAND_OK.
    return COMMAND_OK;
}
