#pragma once

#include "agent/basetrapsenderimplstrategy.h"

// Source 2: encodes a StationTrapInfo as the Russian text.
class StationTrapSender2Strategy : public BaseTrapSenderImplStrategy
{
public:
    explicit StationTrapSender2Strategy(ITrapNotifier* notifier);

    int sourceId() const override;
    void makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                          TrapNotification& notification) const override;
};
