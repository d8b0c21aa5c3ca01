#pragma once

// Shared pieces of the NP model tests: a recording stand-in for the NP manager that keeps
// every request a device sends and lets a test answer it with a chosen result code, and
// builders for parameters.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include "link/np/npcontrolinfo.h"
#include "link/np/npdeviceinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/requestsender.h"
#include "model/npmparameter.h"
#include "model/npnetwork.h"
#include "model/npoparameter.h"
#include "model/nptparameter.h"
#include "model/tarvexnpdevice.h"

struct RecordedRequest
{
    NpPacket packet;
    QPointer<qel_core::transport_facade::RequestSender> sender;
    bool awaitAnswer = true;
    quint8 priority = 10;
};

class RecordingManager : public QObject
{
    Q_OBJECT
public:
    QList<RecordedRequest> requests;

    void attach(np::network::TarvexNpDevice *device)
    {
        connect(device, &np::network::TarvexNpDevice::dataToTransport, this,
            &RecordingManager::dataToTransport, Qt::QueuedConnection);
    }

    static QSharedPointer<qel_core::transport_facade::ExchangeMessage> message(
        const NpPacket &packet, int result)
    {
        QSharedPointer<qel_core::transport_facade::ExchangeMessage> m(
            new qel_core::transport_facade::ExchangeMessage);
        m->setTransportType(QStringLiteral("NP"));
        NpControlInfo control;
        control.command = result;
        m->setParameters(QVariant::fromValue(control));
        m->setData(QVariant::fromValue(packet));
        return m;
    }

    // The station's answer frame to a request: addresses and ports swapped; an extended port
    // answers with its extension byte in front of the payload.
    static NpPacket answerFrame(const NpPacket &request, const QByteArray &payload)
    {
        NpPacket p;
        p.setSourceNetworkAddress(quint8(request.destinationNetworkAddress()));
        p.setDestinationNetworkAddress(quint8(request.sourceNetworkAddress()));
        p.setDestinationPortAddress(uint(request.sourcePortAddress()));
        const int port = request.destinationPortAddress();
        if ((port & 0xF00) == 0xE00) {
            p.setSourcePortAddress(0xE);
            p.setContent(QByteArray(1, char(port & 0xFF)) + payload);
        } else {
            p.setSourcePortAddress(uint(port));
            p.setPayload(payload);
        }
        return p;
    }

    // Answers request i: result 0 carries the payload in an answer frame, any other result
    // returns the request's own frame, as the link layer does.
    void answer(int i, int result, const QByteArray &payload = QByteArray())
    {
        const RecordedRequest &r = requests.at(i);
        const NpPacket packet = result == NpResultAnswer ? answerFrame(r.packet, payload) : r.packet;
        if (r.sender)
            emit r.sender->receiveResponseSignal(message(packet, result), i + 1);
    }

    static NpPacket trapFrame(quint8 source, quint8 port, const QByteArray &payload)
    {
        NpPacket p;
        p.setSourceNetworkAddress(source);
        p.setDestinationNetworkAddress(0);
        p.setSourcePortAddress(port);
        p.setDestinationPortAddress(0);
        p.setPayload(payload);
        return p;
    }

public slots:
    void dataToTransport(
        NpPacket packet, qel_core::transport_facade::RequestSender *sender, bool awaitAnswer, quint8 priority)
    {
        RecordedRequest r;
        r.packet = packet;
        r.sender = sender;
        r.awaitAnswer = awaitAnswer;
        r.priority = priority;
        requests.append(r);
    }
};

// A visible read parameter of type 1, format 0, reading `length` bytes at `position` after the header.
template <typename Parameter>
QSharedPointer<Parameter> makeReadParameter(
    const QString &name, const QByteArray &header, int position, int length, int id)
{
    QSharedPointer<Parameter> p(new Parameter);
    p->setName(name);
    p->setId(id);
    p->setType(1);
    p->setFormat(0);
    p->setVisible(true);
    NpReadInfo read;
    read.header = header;
    read.position = position;
    read.length = length;
    p->setReadInfo(read);
    return p;
}

inline NpWriteInfo awaitedWrite(const QString &command)
{
    NpWriteInfo write;
    write.command = command;
    write.awaitAnswer = 1;
    return write;
}

inline QSharedPointer<np::network::NpTParameter> makeTelemetry(
    const QString &name, const QByteArray &header, int position = 1, int length = 1, int id = 0)
{
    return makeReadParameter<np::network::NpTParameter>(name, header, position, length, id);
}

inline QSharedPointer<np::network::NpMParameter> makeSettable(
    const QString &name, const QByteArray &header, const QString &command, int id = 0)
{
    QSharedPointer<np::network::NpMParameter> p
        = makeReadParameter<np::network::NpMParameter>(name, header, header.size(), 1, id);
    p->setWriteInfo(awaitedWrite(command));
    return p;
}

inline QSharedPointer<np::network::NpOParameter> makeOperation(const QString &name, const QString &command)
{
    QSharedPointer<np::network::NpOParameter> p(new np::network::NpOParameter);
    p->setName(name);
    p->setVisible(true);
    p->setWriteInfo(awaitedWrite(command));
    return p;
}

// A station of a network without an NP manager (tests wire it to a recording one): the network
// gives NP addresses only once it has its manager, so the address is set here.
inline QSharedPointer<np::network::TarvexNpDevice> unmanagedStation(
    np::network::NpNetwork &network, int id, int address, const QString &name)
{
    auto device = network.newDevice(id, address, name).dynamicCast<np::network::TarvexNpDevice>();
    np::network::NpDeviceInfo info = device->info().value<np::network::NpDeviceInfo>();
    info.setNetworkAddress(quint8(address));
    device->setInfo(QVariant::fromValue(info));
    return device;
}

// A station of the network with that id and NP address, named "d" + id. The network gives NP
// addresses once it has its manager.
inline QSharedPointer<np::network::TarvexNpDevice> npDevice(np::network::NpNetwork &network, int id, int address)
{
    network.ensureManager();
    return network.newDevice(id, address, QStringLiteral("d%1").arg(id))
        .dynamicCast<np::network::TarvexNpDevice>();
}
