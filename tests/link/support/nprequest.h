#pragma once

#include "link/np/npcontrolinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/exchangemessage.h"

// The pieces of an NP request as the model hands it to the transport facade, for tests.
namespace nprequest {

// Control info of a request: command, port, time-out, delay, and the destination with its tries.
inline NpControlInfo controlInfo(int command, const QString &port, quint8 destination, int timeout, int tries,
    int delay)
{
    NpControlInfo ci;
    ci.command = command;
    ci.portName = port;
    ci.timeout = timeout;
    ci.delay = delay;
    ci.deviceInfo.setNetworkAddress(destination);
    ci.deviceInfo.setTries(tries);
    return ci;
}

// The "NP" exchange message that carries the control info and the packet.
inline qel_core::transport_facade::TransportMessageSharedPointer exchange(const NpControlInfo &ci,
    const NpPacket &packet)
{
    auto *message = new qel_core::transport_facade::ExchangeMessage;
    message->setTransportType(QStringLiteral("NP"));
    message->setParameters(QVariant::fromValue(ci));
    message->setData(QVariant::fromValue(packet));
    return qel_core::transport_facade::TransportMessageSharedPointer(message);
}

} // namespace nprequest
