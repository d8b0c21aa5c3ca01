#pragma once

#include "commands/dynamicparameterprocessor.h"

// Command 44: whether the alarm check watches a telemetry or settable parameter (1 on, 0 off; a
// write of any integer other than 0 switches it on).
class ControlModeDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    explicit ControlModeDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                         QObject* parent = nullptr);
    ~ControlModeDynamicProcessor() override;

    ProcessorCommand type() const override;

protected:
    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
    bool acceptValue(const QString& who, const QVariant& value, QVariant& accepted) override;
    CommandResult write(const QString& who, const Target& target, const QVariant& value) override;
    QString kindError(const Index& index) const override;
};
