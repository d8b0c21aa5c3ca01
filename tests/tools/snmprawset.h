#pragma once

// Sends one SNMPv2c SET with one binding of any tag and raw content to an agent on the IPv4
// loopback address and waits for the answer while the calling thread's event loop turns (so the
// objects of that thread keep working). For values net-snmp's snmpset cannot send: a raw 4-byte
// Opaque, a NULL.

#include "tests/tools/snmpber.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSignalSpy>
#include <QString>
#include <QUdpSocket>

// The error status of the answer; -1 when none came within the time.
inline int snmpRawSet(quint16 port, const QString& community, const QString& oid, quint8 tag, const QByteArray& value,
                      int timeoutMs = 15000)
{
    static int32_t nextRequestId = 0x5E7000;
    const int32_t requestId = nextRequestId++;
    const snmpber::Bytes content(value.begin(), value.end());
    const snmpber::Bytes message = snmpber::request(snmpber::SetPdu, community.toStdString(), requestId,
                                                    oid.toStdString(), snmpber::tlv(tag, content));
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return -1;
    QSignalSpy readable(&socket, &QUdpSocket::readyRead);
    socket.writeDatagram(reinterpret_cast<const char*>(message.data()), qint64(message.size()), QHostAddress::LocalHost,
                         port);
    while (socket.hasPendingDatagrams() || readable.wait(timeoutMs)) {
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), Qt::Uninitialized);
            socket.readDatagram(datagram.data(), datagram.size());
            snmpber::Response response;
            if (snmpber::parseResponse(reinterpret_cast<const uint8_t*>(datagram.constData()), size_t(datagram.size()),
                                       response)
                && response.requestId == requestId)
                return int(response.errorStatus);
        }
    }
    return -1;
}
