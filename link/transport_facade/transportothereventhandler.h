#pragma once

#include "link/transport_facade/requestsender.h"

namespace qel_core {
namespace transport_facade {

// Receives the messages of a transport that answer no pending request (unsolicited frames,
// the trap handler) or report an error (the error handler). Other objects connect to its
// receiveResponseSignal to subscribe.
class TransportOtherEventHandler : public RequestSender
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TransportOtherEventHandler(QObject *parent);
    Q_INVOKABLE TransportOtherEventHandler();
    ~TransportOtherEventHandler() override;

public slots:
    void receiveResponseSlot(qel_core::transport_facade::TransportMessageSharedPointer message,
                             qel_core::transport_facade::TransportMessageId id);

private:
    void connectOwnSignal();
};

} // namespace transport_facade
} // namespace qel_core
