#pragma once

#include <QDateTime>

// The content of one trap before it is encoded; the base of the station and parameter records.
// Plain data: the producer sets the fields, the encoders read them. Records travel as
// QSharedPointer<SnmpTrapInfo>; a consumer finds the concrete record by a dynamic cast and checks
// kind as well.
class SnmpTrapInfo
{
public:
    // The kinds a producer sets; a new record has kind 0, which no sender encodes.
    enum Kind { PARAMETER_TRAP = 1, STATION_TRAP = 2 };

    SnmpTrapInfo();
    virtual ~SnmpTrapInfo();

    // Local date and time of the event.
    QDateTime time;
    int kind = 0;
};
