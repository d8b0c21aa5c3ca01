/*
 * Declares the source-1 parameter encoder, which fills a TrapNotification from a record and
 * reports source id 1.
 */
#pragma once

#include "agent/basetrapsenderimplstrategy.h"

// Source 1: encodes a ParameterTrapInfo as the "|" line "time|sid|pid|type|pname|cvalue|minvalue|maxvalue|normvalue|syntax".
class ParameterTrapSender1Strategy : public BaseTrapSenderImplStrategy
{
public:
    explicit ParameterTrapSender1Strategy(ITrapNotifier* notifier);

    int sourceId() const override;
    void makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                          TrapNotification& notification) const override;
};
