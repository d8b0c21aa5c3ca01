#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "link/np/nppacket.h"
#include "link/np/nptranceiver.h"
#include "link/transport_facade/transportmessage.h"
#include "updater/updaterpacket.h"

class FixedRatePortFactory;
class NpTransport;
class SerialPortEnumerator;

// One COM port and the NP link layer behind a small interface that speaks UpdaterPacket, for
// both ends of the updater protocol: the updater answers through it, the tool sends its requests
// and resends through it. It owns its own port registry, COM factory and enumerator and a
// transport without the IP2COM server, and submits to the transport directly.
//
// Lives in the thread that first asks for it; responses reach it there (queued when the transport
// answers in another thread), so receivedNpPacket is emitted in that thread. Sends and the port calls may
// come from any thread: one mutex guards the adapter's state and is never held while calling out or while
// waiting.
class NpTransportAdapter : public QObject
{
    Q_OBJECT
public:
    static constexpr int resendLimit = 3;
    static const QString portKind; // "com"

    // The one adapter, created on the first call and never destroyed.
    static NpTransportAdapter *instance();
    // The COM ports the adapter captures through, registered under "com": a factory and an
    // enumerator (any object with the property "available_ports") bound to it; the adapter takes
    // both over. Called before the first instance() by a program with ports of its own (the
    // settings tool); otherwise the adapter makes the board's serial ports.
    static void useComPorts(FixedRatePortFactory *factory, QObject *enumerator);

    // Which link layer carries the protocol: the tool's (the default) or the updater's. Applies to
    // ports captured afterwards.
    void setLinkForm(NpTranceiver::Form form);
    // The rate every port captured afterwards opens with.
    void setBaudRate(int rate);
    // Captures "com\" + name; false (and nothing captured) when the port cannot be had.
    bool capturePort(const QString &name);
    bool isPortCaptured() const;
    // The rate the port of that name was opened with, 0 when there is none.
    int baudRate(const QString &name) const;
    // The free serial ports without their kind prefix.
    QStringList availablePorts() const;
    void releasePort();
    void waitForEmptyQueue(int milliseconds);
    // The registry the ports are captured through (its enumerators make the available ports).
    SerialPortEnumerator *portRegistry() const;

signals:
    // A received frame and true, or the packet that was sent and false when it got no answer.
    void receivedNpPacket(const NpPacket &packet, bool received);

public slots:
    // Sends a new packet with the next event bit.
    void onSendNpPacket(const UpdaterPacket &packet, int seconds = 3);
    // A search repeats its request until the device answers: sends the last packet again as a new
    // packet (the next event bit) with the resending bit, since the device may have carried out an
    // earlier copy whose answer was lost, and then answers its previous answer again.
    void onSendSearchCopy();
    // Sends the last packet again with the resending bit and its own event bit; false instead of
    // the third call after a send (a packet goes at most three times).
    bool onSendLastNpPacket();
    // Drops every request of the port still waiting for its answer.
    void clearQueue();
    void onTransportResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);

private:
    NpTransportAdapter();
    void submit(int command, const QString &portName, const NpPacket &packet, int timeoutMs = 0);
    QString portName() const;

    SerialPortEnumerator *m_registry;
    NpTransport *m_transport;
    FixedRatePortFactory *m_factory;
    QObject *m_enumerator;
    mutable QMutex m_mutex;
    QString m_portName;
    int m_baudRate = 0;
    bool m_baudRateSet = false;
    UpdaterPacket m_lastPacket;
    int m_lastTimeout = 0;
    int m_resendCount = 0;
    bool m_eventBit = false;
};
