#pragma once

#include "agent/basetrapsenderimplstrategy.h"

// Source 2: encodes a ParameterTrapInfo as the Russian text under the OID of the parameter's current value in the dynamic table.
class ParameterTrapSender2Strategy : public BaseTrapSenderImplStrategy
{
public:
    explicit ParameterTrapSender2Strategy(ITrapNotifier* notifier);

    int sourceId() const override;
    void makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                          TrapNotification& notification) const override;
};
