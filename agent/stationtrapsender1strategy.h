/*
 * Declares the source-1 station encoder, which fills a TrapNotification from a station record and
 * reports source id 1.
 */
#pragma once

#include "agent/basetrapsenderimplstrategy.h"

// Source 1: encodes a StationTrapInfo as the "|" line "time|sid|online".
class StationTrapSender1Strategy : public BaseTrapSenderImplStrategy
{
public:
    explicit StationTrapSender1Strategy(ITrapNotifier* notifier);

    int sourceId() const override;
    void makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                          TrapNotification& notification) const override;
};
