#include "link/transport_facade/transportmessage.h"

#include <QMutex>

namespace qel_core {
namespace transport_facade {

namespace {
// Static objects: ready before main, so the first request of any thread finds them.
QMutex idMutex;
TransportMessageId idCounter = 0;
} // namespace

TransportMessage::~TransportMessage() = default;

TransportMessageId nextTransportMessageId()
{
    QMutexLocker locker(&idMutex);
    ++idCounter;
    return idCounter;
}

void registerTransportMessageMetaTypes()
{
    qRegisterMetaType<TransportMessageSharedPointer>("TransportMessageSharedPointer");
    qRegisterMetaType<TransportMessageSharedPointer>(
        "qel_core::transport_facade::TransportMessageSharedPointer");
    qRegisterMetaType<TransportMessageId>("TransportMessageId");
    qRegisterMetaType<TransportMessageId>("qel_core::transport_facade::TransportMessageId");
}

} // namespace transport_facade
} // namespace qel_core
