#pragma once

#include "agent/snmptrapinfo.h"

#include <QtGlobal>

// The NP link to a station came up or went down.
class StationTrapInfo : public SnmpTrapInfo
{
public:
    StationTrapInfo();
    ~StationTrapInfo() override;

    // NP network address of the station; 0 when the station is not found.
    quint8 sid = 0;
    // true: the link was established; false: it was lost.
    bool online = false;
};
