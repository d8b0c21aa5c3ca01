#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

namespace qel_core {
namespace transport_facade {

// Kinds returned by TransportMessage::type().
enum TransportMessageType : int {
    ExchangeMessageType = 1,
    DiscoveryMessageType = 2,
    ErrorMessageType = 3
};

// Base of everything that travels through the transport facade.
class TransportMessage
{
public:
    virtual ~TransportMessage();
    virtual int type() const = 0;
    virtual QString transportType() const = 0;
    virtual void setTransportType(const QString &transportType) = 0;
};

using TransportMessageSharedPointer = QSharedPointer<TransportMessage>;

// Request ids: issued from 1 upwards, never reused within a run; 0 marks a message that
// answers no request, -1 is the failure result of a send.
using TransportMessageId = qint64;

constexpr TransportMessageId unsolicitedMessageId = 0;
constexpr TransportMessageId failedMessageId = -1;

// The next request id; callable from any thread.
TransportMessageId nextTransportMessageId();

// Registers the message meta types under their short and qualified names (repeatable).
void registerTransportMessageMetaTypes();

} // namespace transport_facade
} // namespace qel_core

Q_DECLARE_METATYPE(qel_core::transport_facade::TransportMessageSharedPointer)
