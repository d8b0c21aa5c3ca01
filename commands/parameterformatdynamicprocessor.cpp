/*
 * Answers command 46 with the SNMP type name of a parameter, found by the dynamic-parameter base
 * with joined lookup. read picks the name from the parameter's basic type and answers it as
 * octets.
 */
#include "commands/parameterformatdynamicprocessor.h"

#include "model/tparameter.h"

using namespace qel_core::network;

namespace {

QString formatOf(int type)
{
    // Any type other than the five listed here is named ASN1_OPAQUE.
    switch (type) {
    case INT32:
        return QStringLiteral("ASN1_INT");
    case UINT32:
        return QStringLiteral("UInteger32");
    case FLOAT:
        return QStringLiteral("NET_SNMP_FLOAT");
    case OCTETS:
        return QStringLiteral("ASN1_OCTET_STR");
    case IPADDR:
        return QStringLiteral("ASN1_IPADDR");
    default:
        return QStringLiteral("ASN1_OPAQUE");
    }
}

} // namespace

ParameterFormatDynamicProcessor::ParameterFormatDynamicProcessor(QSharedPointer<ANetwork> network, QObject* parent)
    : DynamicParameterProcessor(network, LookupJoined, parent)
{
}

ParameterFormatDynamicProcessor::~ParameterFormatDynamicProcessor() = default;

ProcessorCommand ParameterFormatDynamicProcessor::type() const
{
    return PARAMETER_FORMAT_DYNAMIC_COMMAND;
}

CommandResult ParameterFormatDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    Q_UNUSED(who)
    const int basicType = target.parameter->type();
    // An enumerated parameter travels as a signed integer, whatever its type.
    const TParameter* telemetry = qobject_cast<const TParameter*>(target.parameter.data());
    // Example: a UINT32 telemetry parameter with aliases answers ASN1_INT. Without aliases, or
    // when it is not a TParameter, it answers UInteger32.
    const bool enumerated = basicType == UINT32 && telemetry && telemetry->hasAliases();
    answer(result, OCTETS, formatOf(enumerated ? INT32 : basicType));
    return COMMAND_OK;
}
