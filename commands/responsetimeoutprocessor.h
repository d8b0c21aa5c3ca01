#pragma once

#include "commands/agentsettingsprocessor.h"

// Command 28: the NP response time-out in seconds ("responce-timeout" under "device-state"). A get
// answers the time-out of the station at the "np-address" address; a set of 1 to 60 saves it and
// gives it to the NP manager and every station.
class ResponseTimeoutProcessor : public AgentSettingsProcessor
{
    Q_OBJECT
public:
    ResponseTimeoutProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                             QObject* parent = nullptr);
    ~ResponseTimeoutProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    ProcessorCommand type() const override;
};
