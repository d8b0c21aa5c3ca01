/*
 * Reads and writes the normal value of an aliased parameter found by its index. A read refuses a
 * parameter without aliases and answers the control's normal value as INT32. A write takes any
 * integer and stores it in the control's "normal" property.
 */
#include "commands/allowedvaluedynamicprocessor.h"

#include "model/tparameter.h"

using namespace qel_core::network;

AllowedValueDynamicProcessor::AllowedValueDynamicProcessor(QSharedPointer<ANetwork> network, QObject* parent)
    : DynamicParameterProcessor(network, LookupOnNewLine, parent)
{
}

AllowedValueDynamicProcessor::~AllowedValueDynamicProcessor() = default;

ProcessorCommand AllowedValueDynamicProcessor::type() const
{
    return ALLOWED_VALUE_DYNAMIC_COMMAND;
}

QString AllowedValueDynamicProcessor::kindError(const Index& index) const
{
    return onNewLine(QStringLiteral("Asked parameter is not tparam or mparam."), index);
}

CommandResult AllowedValueDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    // The refusal text puts the index on a new line, the same layout kindError uses.
    if (!target.control->hasAliases()) {
        return refuse(who, onNewLine(QStringLiteral("Allowed value command can be executed only for aliased tparameter."),
                                     target.index));
    }
    answer(result, INT32, target.control->normal());
    return COMMAND_OK;
}

bool AllowedValueDynamicProcessor::acceptValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    // Only integer-ness is checked; no range or alias check happens before the write.
    return integerValue(who, value, accepted);
}

CommandResult AllowedValueDynamicProcessor::write(const QString& who, const Target& target, const QVariant& value)
{
    // Unlike read, write does not check for aliases.
    Q_UNUSED(who)
    return writeProperty(target, "normal", value);
}
