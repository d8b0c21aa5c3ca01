#pragma once

#include <QDateTime>
#include <QSharedPointer>

#include "link/np/npcontrolinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/transportmessage.h"

// One request as it waits in a destination queue and in a port's send queue.
class NpQueueItem
{
public:
    NpQueueItem();

    qint64 sendTime;                                   // ms since the epoch of the last transmission
    int timeout = NpControlInfo::defaultTimeout;       // armed answer time-out, ms
    quint8 priority = NpControlInfo::defaultPriority;
    qint8 tries = 0;                                   // transmissions left
    qel_core::transport_facade::TransportMessageId id = 0;
    NpControlInfo controlInfo;
    NpPacket packet{NpPacket::defaultMaxContentLength};
    // How often the frame has been written; only a written request can be answered.
    int transmissions = 0;
    // When the frame may leave at the earliest: its delay after it entered the send queue (ms on
    // the transceiver's monotonic clock).
    qint64 dueMs = 0;
};

using NpQueueItemPointer = QSharedPointer<NpQueueItem>;
