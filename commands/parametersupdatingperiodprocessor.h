#pragma once

#include "commands/agentsettingsprocessor.h"

// Command 19: the parameter polling period in seconds ("parameters-updating-period"). A set of 0
// switches the network control off and leaves the setting as it was; other values are clamped to
// 4..60 by the manager, and the period the manager holds afterwards is saved.
class ParametersUpdatingPeriodProcessor : public AgentSettingsProcessor
{
    Q_OBJECT
public:
    ParametersUpdatingPeriodProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                                      QObject* parent = nullptr);
    ~ParametersUpdatingPeriodProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    ProcessorCommand type() const override;
};
