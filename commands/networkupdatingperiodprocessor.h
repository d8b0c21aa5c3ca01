#pragma once

#include "commands/agentsettingsprocessor.h"

// Command 18: the period of the automatic network rebuild in minutes ("network-updating-period").
// A set of 0 switches the rebuild off; other values are clamped to 30..14400 by the manager, and
// the period the manager holds afterwards is saved.
class NetworkUpdatingPeriodProcessor : public AgentSettingsProcessor
{
    Q_OBJECT
public:
    NetworkUpdatingPeriodProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                                   QObject* parent = nullptr);
    ~NetworkUpdatingPeriodProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    ProcessorCommand type() const override;
};
