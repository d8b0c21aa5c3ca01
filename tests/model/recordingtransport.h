#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include "link/np/npcontrolinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/exchangemessage.h"
#include "tests/model/npfacadetransport.h"

// An NP transport for the facade that keeps every request it is handed and answers nothing
// itself (a test answers through sendResponse).
class RecordingTransport : public NpFacadeTransport
{
public:
    void processMessageTemplate(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id) override
    {
        auto exchange = message.dynamicCast<qel_core::transport_facade::ExchangeMessage>();
        QMutexLocker lock(&mutex);
        ids << id;
        controls << exchange->parameters().value<NpControlInfo>();
        packets << exchange->data().value<NpPacket>();
    }
    int count() const
    {
        QMutexLocker lock(&mutex);
        return controls.size();
    }
    qel_core::transport_facade::TransportMessageId idAt(int i) const
    {
        QMutexLocker lock(&mutex);
        return ids.at(i);
    }
    NpControlInfo controlAt(int i) const
    {
        QMutexLocker lock(&mutex);
        return controls.at(i);
    }
    NpPacket packetAt(int i) const
    {
        QMutexLocker lock(&mutex);
        return packets.at(i);
    }
    // Answers request i with the result code, returning its own frame (as the link layer does
    // for a refusal or a time-out).
    void answer(int i, int result)
    {
        QSharedPointer<qel_core::transport_facade::ExchangeMessage> message(
            new qel_core::transport_facade::ExchangeMessage);
        message->setTransportType(QStringLiteral("NP"));
        NpControlInfo control;
        control.command = result;
        message->setParameters(QVariant::fromValue(control));
        message->setData(QVariant::fromValue(packetAt(i)));
        emit sendResponse(message, idAt(i));
    }
    mutable QMutex mutex;
    QList<qel_core::transport_facade::TransportMessageId> ids;
    QList<NpControlInfo> controls;
    QList<NpPacket> packets;
};
