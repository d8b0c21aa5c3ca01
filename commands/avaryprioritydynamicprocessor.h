#pragma once

#include "commands/dynamicparameterprocessor.h"

// Command 45: the alarm priority of a telemetry or settable parameter (0 when none is set); a
// write takes 1, 2, 3 or 5.
class AvaryPriorityDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    explicit AvaryPriorityDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                           QObject* parent = nullptr);
    ~AvaryPriorityDynamicProcessor() override;

    ProcessorCommand type() const override;

protected:
    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
    bool acceptValue(const QString& who, const QVariant& value, QVariant& accepted) override;
    CommandResult write(const QString& who, const Target& target, const QVariant& value) override;
    QString kindError(const Index& index) const override;
};
