#pragma once

#include "commands/dynamicparameterprocessor.h"

// Command 43: the normal value of an enumerated (aliased) telemetry or settable parameter.
class AllowedValueDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    explicit AllowedValueDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                          QObject* parent = nullptr);
    ~AllowedValueDynamicProcessor() override;

    ProcessorCommand type() const override;

protected:
    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
    bool acceptValue(const QString& who, const QVariant& value, QVariant& accepted) override;
    // Without aliases the model keeps no normal value: the write changes nothing and answers 0.
    CommandResult write(const QString& who, const Target& target, const QVariant& value) override;
    QString kindError(const Index& index) const override;
};
