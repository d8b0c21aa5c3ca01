#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "foundation/lifeline.h"
#include "link/np/npcontrolinfo.h"
#include "link/np/nppacket.h"
#include "link/np/nptranceiver.h"
#include "link/transport_facade/transport.h"

class QTimer;
class SerialPortEnumerator;
class SerialPortUnit;

// The transport of type "NP" inside the transport facade: one NpTranceiver per opened port,
// opened and released through the port registry, the 100 ms check timer that drives every
// transceiver's time-outs, and optionally the internal IP2COM server, whose client takes the
// other ports over in transit mode.
//
// Runs in the facade's thread; the transceivers run in their ports' threads and are reached only
// through queued invocations, so a clear or a transit switch takes effect in order with the
// requests submitted before it. A transceiver is looked up and called under the same lock: one
// that ends meanwhile (its unit unplugged or closed by the peer) leaves the table under that lock
// first, so it is never called once freed.
class NpTransport : public qel_core::transport_facade::Transport
{
    Q_OBJECT
public:
    static const QString transportTypeName; // "NP"
    static const QString ip2ComServerName; // "ip2com_server"

    explicit NpTransport(int withIp2ComServer, QObject *parent = nullptr);
    ~NpTransport() override;

    void setPortEnumerator(SerialPortEnumerator *enumerator);
    // The TCP port of the IP2COM server (1007); set before startTransport. 0 picks a free port.
    void setIp2ComServerPort(quint16 port);
    // The port the IP2COM server listens on, 0 while it does not listen.
    quint16 ip2ComServerListenPort() const;
    // The form of the transceivers of ports opened afterwards (the agent's by default).
    void setTranceiverForm(NpTranceiver::Form form);

    QString transportType() const override;
    void dropMonitoringFilters() override;
    void addMonitoringFilters(const QStringList &filters, const QString &portName) override;
    void removeMonitoringFilters(const QStringList &filters, const QString &portName) override;
    // A clear request (100) is never answered, so the facade keeps no record of it.
    bool expectsAnswer(
        const qel_core::transport_facade::TransportMessageSharedPointer &message) const override;

    NpTranceiver *openTranceiver(const QString &portName);
    bool openPort(const QString &portName);
    int releasePort(const QString &portName);
    int queueRequest(const NpControlInfo &controlInfo, const NpPacket &packet,
        qel_core::transport_facade::TransportMessageId id);
    void waitForEmptyQueue(const QString &portName, int milliseconds);
    // The transceiver entered under the name, or null.
    QPointer<NpTranceiver> tranceiver(const QString &portName) const;
    QStringList openPorts() const;

public slots:
    void startTransport();
    void stopTransport();
    void processMessageTemplate(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id) override;
    void onResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);
    void onIp2ComModeEnabled(bool on);

private:
    // Guards are plain QObject pointers: the objects die in their own threads, and a guard
    // of the derived type would be cast while they are half destroyed.
    struct Entry
    {
        QPointer<QObject> guard; // the transceiver, null once it is destroyed
        NpTranceiver *key = nullptr; // the same, to recognise the entry while it is destroyed
        QPointer<QObject> unit; // its port unit
        NpTranceiver *live() const { return guard.isNull() ? nullptr : key; }
    };

    void startIp2ComServer();
    // One tick of the 100 ms check grid: every transceiver with a check to make gets it (queued).
    void checkTimeouts();
    // Removes the entry of a transceiver that ends (any thread).
    void forget(QObject *tranceiver);
    void sendBack(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id, NpControlInfo controlInfo, int result);

    // Transceivers end in their ports' threads and tell the transport directly; the lifeline lets
    // such a call finish before the transport is taken apart and turns later ones away.
    Lifeline<NpTransport> m_lifeline{this};
    QHash<QString, Entry> m_tranceivers;
    SerialPortEnumerator *m_portEnumerator = nullptr;
    QPointer<QTimer> m_checkTimer;
    // Recursive: the queued calls into transceivers are made while it is held.
    mutable QRecursiveMutex m_mutex;
    const int m_withIp2ComServer;
    quint16 m_ip2ComServerPort;
    QPointer<SerialPortUnit> m_ip2ComServerUnit;
    bool m_transitOn = false;
    NpTranceiver::Form m_tranceiverForm = NpTranceiver::AgentForm;
};
