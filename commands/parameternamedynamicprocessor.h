#pragma once

#include "commands/dynamicparameterprocessor.h"

// Command 36: the display name of parameter param_idx of block (dev_id, ver) of the station at
// addr, as text (the object name when the display name is empty). Writes are refused.
class ParameterNameDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    explicit ParameterNameDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                           QObject* parent = nullptr);
    ~ParameterNameDynamicProcessor() override;

    ProcessorCommand type() const override;

protected:
    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
};
