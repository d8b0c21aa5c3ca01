#pragma once

#include <QDateTime>

#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportmessage.h"

namespace qel_core {
namespace transport_facade {

// One request in flight: when it was recorded, who gets the answer, and the request itself.
struct PendingRequest
{
    QDateTime time;
    RequestSenderPointer sender;
    TransportMessageSharedPointer message;
};

} // namespace transport_facade
} // namespace qel_core
