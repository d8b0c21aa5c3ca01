/*
 * Reads and writes one bound of a parameter's control threshold. m_bound, fixed by the subclass,
 * picks minC or maxC in both read and write, and parameters with aliases are refused both ways.
 */
#include "commands/thresholddynamicprocessor.h"

#include "foundation/logsystem.h"
#include "model/tparameter.h"

using namespace qel_core::network;

ThresholdDynamicProcessor::ThresholdDynamicProcessor(QSharedPointer<ANetwork> network, Bound bound, QObject* parent)
    : DynamicParameterProcessor(network, LookupOnNewLine, parent), m_bound(bound)
{
}

ThresholdDynamicProcessor::~ThresholdDynamicProcessor() = default;

QString ThresholdDynamicProcessor::kindError(const Index& index) const
{
    return onNewLine(QStringLiteral("Asked parameter is not tparam or mparam."), index);
}

CommandResult ThresholdDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    // A threshold makes no sense against alias values, so an aliased parameter is refused before
    // any bound is read.
    if (target.control->hasAliases()) {
        const QString text = m_bound == Lower ? QStringLiteral("Can not get threshold min for aliased tparameter.")
                                              : QStringLiteral("Can not get threshold max for aliased tparameter.");
        return refuse(who, onNewLine(text, target.index));
    }
    // Lower reads minC and Upper reads maxC.
    const QVariant value = m_bound == Lower ? target.control->minC() : target.control->maxC();
    answer(result, target.parameter->type(), value);
    // A null bound is still answered with success; it is only logged at debug level.
    if (value.isNull())
        LogSystem::instance()->debug(who, joined(QStringLiteral("Current value is null. address="), target.index));
    return COMMAND_OK;
}

bool ThresholdDynamicProcessor::acceptValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    // Only requires that a value is present; its type is checked later in write, once the target's
    // type is known.
    return presentValue(who, value, accepted);
}

CommandResult ThresholdDynamicProcessor::write(const QString& who, const Target& target, const QVariant& value)
{
    if (target.control->hasAliases())
        return refuse(who, onNewLine(QStringLiteral("Specified tparameter is aliased."), target.index));
    // A float threshold arrives as the 4-byte Opaque its row announces; it is kept as the number.
    QVariant threshold;
    // typedValue turns the raw value into the parameter's type and logs its own failure, so none
    // is logged here.
    if (!typedValue(who, target, value, threshold))
        return COMMAND_ERROR;
    // The bound is written through the property named "minC" or "maxC", matching the getter used
    // in read.
    return writeProperty(target, m_bound == Lower ? "minC" : "maxC", threshold);
}
