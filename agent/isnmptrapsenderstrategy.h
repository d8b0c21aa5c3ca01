#pragma once

#include "agent/snmptrapinfo.h"

#include <QList>
#include <QSharedPointer>

// Takes trap records and sends them in some payload form.
class ISnmpTrapSenderStrategy
{
public:
    virtual ~ISnmpTrapSenderStrategy() = default;
    virtual void send(const QList<QSharedPointer<SnmpTrapInfo>>& records) = 0;
};
