#pragma once

#include <QObject>
#include <QPointer>

#include "link/transport_facade/transportmessage.h"

namespace qel_core {
namespace transport_facade {

class TransportSystemFacade;
class RequestSender;

using RequestSenderPointer = QPointer<RequestSender>;

// Base of every object that sends requests through the facade. The facade emits
// receiveResponseSignal on the sender in the facade's thread; a derived class connects it
// to its own answer slot with Qt::QueuedConnection so the answer is handled in its own thread.
class RequestSender : public QObject
{
    Q_OBJECT
public:
    explicit RequestSender(QObject *parent = nullptr);
    ~RequestSender() override;

    // Submits message with this object as the sender; -1 when facade or message is null.
    TransportMessageId sendRequest(QPointer<TransportSystemFacade> facade,
                                   TransportMessageSharedPointer message);

    // Emits receiveResponseSignal on the sender (from any thread) unless it is gone or is being
    // destroyed in its own thread meanwhile; false when it was not delivered.
    static bool deliver(const RequestSenderPointer &sender, TransportMessageSharedPointer message,
                        TransportMessageId id);

signals:
    void receiveResponseSignal(qel_core::transport_facade::TransportMessageSharedPointer message,
                               qel_core::transport_facade::TransportMessageId id);
};

} // namespace transport_facade
} // namespace qel_core

Q_DECLARE_METATYPE(qel_core::transport_facade::RequestSenderPointer)
