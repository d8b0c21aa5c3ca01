/*
 * Gives every transport the same wiring. Each transport owns a trap handler and an error handler
 * created here. Requests that arrive through messageRecieved are handled later in
 * processMessageTemplate.
 */
#include "link/transport_facade/transport.h"

namespace qel_core {
namespace transport_facade {

Transport::Transport(QObject *parent)
    : QObject(parent)
{
    registerTransportMessageMetaTypes();
    // Queued, so processMessageTemplate runs from the transport's event loop after the emitter
    // returns, not inside the facade's sendRequest.
    connect(this, &Transport::messageRecieved, this, &Transport::processMessageTemplate,
            Qt::QueuedConnection);
    // The handlers have no parent, so the destructor schedules their deletion itself.
    m_trapHandler = new TransportOtherEventHandler();
    m_errorHandler = new TransportOtherEventHandler();
}

Transport::~Transport()
{
    if (m_trapHandler)
        m_trapHandler->deleteLater();
    if (m_errorHandler)
        m_errorHandler->deleteLater();
}

bool Transport::expectsAnswer(const TransportMessageSharedPointer &message) const
{
    Q_UNUSED(message)
    return true;
}

QPointer<TransportOtherEventHandler> Transport::trapHandler() const
{
    return m_trapHandler;
}

QPointer<TransportOtherEventHandler> Transport::errorHandler() const
{
    return m_errorHandler;
}

} // namespace transport_facade
} // namespace qel_core
