#pragma once

#include "commands/dynamicparameterprocessor.h"

// Command 46: the value format of a parameter as the name of its SNMP type ("ASN1_INT",
// "UInteger32", "NET_SNMP_FLOAT", "ASN1_OCTET_STR", "ASN1_IPADDR", "ASN1_OPAQUE"); the dynamic
// table asks it for the syntax of current values and thresholds. Writes are refused.
class ParameterFormatDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    explicit ParameterFormatDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                             QObject* parent = nullptr);
    ~ParameterFormatDynamicProcessor() override;

    ProcessorCommand type() const override;

protected:
    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
};
