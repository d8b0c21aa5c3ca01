/*
 * Serves command 44 on top of the dynamic-parameter base. The base parses the index, looks up the
 * parameter under its mutex and hands a Target here. This class reads or writes the parameter's
 * "controlled" flag and rejects operation parameters through kindError.
 */
#include "commands/controlmodedynamicprocessor.h"

#include "model/tparameter.h"

using namespace qel_core::network;

ControlModeDynamicProcessor::ControlModeDynamicProcessor(QSharedPointer<ANetwork> network, QObject* parent)
    : DynamicParameterProcessor(network, LookupJoined, parent)
{
}

ControlModeDynamicProcessor::~ControlModeDynamicProcessor() = default;

ProcessorCommand ControlModeDynamicProcessor::type() const
{
    return CONTROL_MODE_DYNAMIC_COMMAND;
}

QString ControlModeDynamicProcessor::kindError(const Index& index) const
{
    return joined(QStringLiteral("Asked parameter is not tparam or mparam. address="), index);
}

CommandResult ControlModeDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    // target.control is never null here: kindError's text is not empty, so lookup refuses any
    // parameter without a control view.
    Q_UNUSED(who)
    answer(result, INT32, target.control->isControlled() ? 1 : 0);
    return COMMAND_OK;
}

bool ControlModeDynamicProcessor::acceptValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    return integerValue(who, value, accepted);
}

CommandResult ControlModeDynamicProcessor::write(const QString& who, const Target& target, const QVariant& value)
{
    Q_UNUSED(who)
    return writeProperty(target, "controlled", value.toInt() != 0);
}
