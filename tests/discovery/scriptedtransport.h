#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include "link/np/npcontrolinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/exchangemessage.h"
#include "tests/model/npfacadetransport.h"

// One frame handed to the transport, with its sending conditions and message id.
struct Sent
{
    NpPacket packet;
    NpControlInfo control;
    qel_core::transport_facade::TransportMessageId id = 0;
};

// An NP transport for the facade that keeps every frame sent to a station (not the address reads)
// and answers it as the caller decides: an echo, a failure result, a wrong answer, or nothing until
// the caller answers.
class ScriptedTransport : public NpFacadeTransport
{
public:
    enum Reply
    {
        Echo,
        Fail,
        Wrong,
        Hold
    };

    void processMessageTemplate(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id) override
    {
        auto exchange = message.dynamicCast<qel_core::transport_facade::ExchangeMessage>();
        const NpControlInfo control = exchange->parameters().value<NpControlInfo>();
        const NpPacket packet = exchange->data().value<NpPacket>();
        // Only the routing frames: the address reads of the manager stay unanswered.
        if (control.command != NpCommandSend || packet.destinationNetworkAddress() == 255)
            return;
        Reply reply;
        {
            QMutexLocker lock(&mutex);
            sent.append({packet, control, id});
            reply = plan.isEmpty() ? fallback : plan.takeFirst();
        }
        if (reply != Hold)
            answer(id, packet, reply);
    }
    void answer(qel_core::transport_facade::TransportMessageId id, const NpPacket &request, Reply reply)
    {
        QSharedPointer<qel_core::transport_facade::ExchangeMessage> m(
            new qel_core::transport_facade::ExchangeMessage);
        m->setTransportType(QStringLiteral("NP"));
        NpControlInfo control;
        control.command = reply == Fail ? NpResultNoAnswer : NpResultAnswer;
        m->setParameters(QVariant::fromValue(control));
        NpPacket frame = request;
        if (reply != Fail) {
            frame = NpPacket();
            frame.setSourceNetworkAddress(quint8(request.destinationNetworkAddress()));
            frame.setDestinationNetworkAddress(quint8(request.sourceNetworkAddress()));
            frame.setSourcePortAddress(uint(request.destinationPortAddress()));
            frame.setDestinationPortAddress(uint(request.sourcePortAddress()));
            QByteArray payload = request.payload();
            if (reply == Wrong)
                payload[1] = char(payload.at(1) ^ 0x40);
            frame.setPayload(payload);
        }
        m->setData(QVariant::fromValue(frame));
        emit sendResponse(m, id);
    }
    // Answers the last frame sent (held).
    void answerLast(Reply reply)
    {
        const Sent last = frames().last();
        answer(last.id, last.packet, reply);
    }
    QList<Sent> frames() const
    {
        QMutexLocker lock(&mutex);
        return sent;
    }
    void reset(Reply replyByDefault, const QList<Reply> &firstReplies = {})
    {
        QMutexLocker lock(&mutex);
        sent.clear();
        fallback = replyByDefault;
        plan = firstReplies;
    }

    mutable QMutex mutex;
    QList<Sent> sent;
    QList<Reply> plan;
    Reply fallback = Echo;
};
