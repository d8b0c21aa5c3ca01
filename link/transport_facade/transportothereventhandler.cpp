/*
 * Gives a transport's trap handler and error handler the RequestSender shape. The facade hands
 * them messages through RequestSender::deliver, and subscribers connected to receiveResponseSignal
 * receive each one. The handler's own slot keeps nothing.
 */
#include "link/transport_facade/transportothereventhandler.h"

namespace qel_core {
namespace transport_facade {

TransportOtherEventHandler::TransportOtherEventHandler(QObject *parent)
    : RequestSender(parent)
{
    connectOwnSignal();
}

TransportOtherEventHandler::TransportOtherEventHandler()
    : RequestSender(nullptr)
{
    connectOwnSignal();
}

TransportOtherEventHandler::~TransportOtherEventHandler() = default;

void TransportOtherEventHandler::connectOwnSignal()
{
    // Queued, so the slot runs through the handler's event loop rather than inside the facade's
    // delivery; both constructors make this connection.
    connect(this, &RequestSender::receiveResponseSignal, this,
            &TransportOtherEventHandler::receiveResponseSlot, Qt::QueuedConnection);
}

void TransportOtherEventHandler::receiveResponseSlot(TransportMessageSharedPointer message,
                                                     TransportMessageId id)
{
    // Subscribers connect to receiveResponseSignal; the handler itself keeps nothing.
    Q_UNUSED(message)
    Q_UNUSED(id)
}

} // namespace transport_facade
} // namespace qel_core
