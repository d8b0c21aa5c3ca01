/*
 * Drives an NpTranceiver on a port unit from a test. submit() builds an NP request with the
 * probe's port name and its own increasing id, then emits it through the tranceiver's toQueue
 * signal. Answers come back over a queued connection into replies, in arrival order. A 100 ms
 * timer in the probe's thread calls the tranceiver's time-out check.
 */
#pragma once

#include "link/np/nppacket.h"
#include "link/np/nptranceiver.h"
#include "link/transport_facade/exchangemessage.h"

#include <QPointer>
#include <QTimer>

// A transceiver on a real port unit (it moves into the unit's thread) with the transport's
// 100 ms check timer in the test's thread; answers are collected by request id.
class TranceiverProbe : public QObject
{
public:
    struct Reply
    {
        qel_core::transport_facade::TransportMessageId id = 0;
        int command = 0;
        NpPacket packet;
        NpControlInfo controlInfo;
    };

    // The tranceiver is held in a QPointer, so the destructor and callers can tell whether it has
    // already been deleted.
    explicit TranceiverProbe(SerialPortUnit* unit)
    {
        tranceiver = new NpTranceiver(unit);
        // The connection is queued, so replies are appended only while the probe's thread runs its
        // event loop. This is why tests wait with QTRY or qWaitFor and not by sleeping.
        connect(tranceiver.data(), &NpTranceiver::responsed, this,
                [this](qel_core::transport_facade::TransportMessageSharedPointer message,
                       qel_core::transport_facade::TransportMessageId id) {
                    auto exchange = message.staticCast<qel_core::transport_facade::ExchangeMessage>();
                    Reply reply;
                    reply.id = id;
                    reply.controlInfo = exchange->parameters().value<NpControlInfo>();
                    // command is copied from the returned control info, so a reply's command shows
                    // the result the tranceiver set, not the request's.
                    reply.command = reply.controlInfo.command;
                    reply.packet = exchange->data().value<NpPacket>();
                    replies.append(reply);
                },
                Qt::QueuedConnection);
        tranceiver->startReading();
        checkTimer.setInterval(100);
        // The check runs in the tranceiver's own thread, whatever thread the timer lives in, and
        // only while the probe exists.
        connect(&checkTimer, &QTimer::timeout, tranceiver.data(), &NpTranceiver::onCheckTimeout);
        checkTimer.start();
        m_portName = unit->name();
    }

    ~TranceiverProbe() override
    {
        checkTimer.stop();
        // deleteLater is queued so the tranceiver is deleted in its own thread. Calling delete
        // from the test thread could race with work running there.
        if (tranceiver)
            QMetaObject::invokeMethod(tranceiver.data(), "deleteLater", Qt::QueuedConnection);
    }

    qel_core::transport_facade::TransportMessageId submit(quint8 destination, int port, const QByteArray& payload,
                                                           int timeoutMs = 1500, int tries = 3, int delay = 10)
    {
        NpControlInfo ci;
        ci.timeout = timeoutMs;
        ci.delay = delay;
        ci.priority = 10;
        ci.waitAnswer = true;
        ci.portName = m_portName;
        ci.deviceInfo.setNetworkAddress(destination);
        ci.deviceInfo.setTries(tries);
        NpPacket packet;
        packet.setDestinationNetworkAddress(destination);
        packet.setDestinationPortAddress(uint(port));
        packet.setPayload(payload);
        // Ids start at 1001 and only grow, so a submitted request never has id 0. That lets
        // repliesFor(0) hold only replies that carry no submitted id.
        const qel_core::transport_facade::TransportMessageId id = ++m_lastId;
        emit tranceiver->toQueue(ci, packet, id);
        return id;
    }

    // A linear scan keeps arrival order, so with retries or duplicates the first element is the
    // earliest answer.
    QList<Reply> repliesFor(qel_core::transport_facade::TransportMessageId id) const
    {
        QList<Reply> out;
        for (const Reply& r : replies) {
            if (r.id == id)
                out.append(r);
        }
        return out;
    }

    QPointer<NpTranceiver> tranceiver;
    QTimer checkTimer;
    QList<Reply> replies;

private:
    QString m_portName;
    qel_core::transport_facade::TransportMessageId m_lastId = 1000;
};
