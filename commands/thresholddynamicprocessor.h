#pragma once

#include "commands/dynamicparameterprocessor.h"

// The lower (command 41) or upper (command 42) control threshold of a telemetry or settable
// parameter without value aliases. The two commands differ only in the bound they serve.
class ThresholdDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    ~ThresholdDynamicProcessor() override;

protected:
    enum Bound { Lower, Upper };

    ThresholdDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network, Bound bound, QObject* parent);

    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
    bool acceptValue(const QString& who, const QVariant& value, QVariant& accepted) override;
    CommandResult write(const QString& who, const Target& target, const QVariant& value) override;
    QString kindError(const Index& index) const override;

private:
    Bound m_bound;
};
