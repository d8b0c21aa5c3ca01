#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "link/np/npcontrolinfo.h"
#include "link/np/npdeviceinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportmessage.h"
#include "model/amanager.h"
#include "model/clientreasontype.h"

class IConnectionTypeProcessor;

namespace qel_core {
namespace network {
class Connection;
}
namespace transport_facade {
class TransportSystemFacade;
}
} // namespace qel_core

namespace np {
namespace network {

class NpNetwork;
class TarvexNpDevice;
class TarvexNpDeviceBuilder;

// The manager of one NP network: stands for the agent in the network's topology (connector
// "np_manager"), captures the port, turns the devices' requests into requests to the
// transport facade, hands traps to the devices of their source address and reads the
// address of the station attached to the port.
class NpManager : public qel_core::network::AManager
{
    Q_OBJECT
    Q_PROPERTY(qint32 timeout READ timeout WRITE setTimeout)
    Q_PROPERTY(qint32 polling READ polling WRITE setPolling)
    Q_PROPERTY(QString tranceiver READ tranceiver WRITE setTranceiverProperty)
public:
    static constexpr int RestoreIntervalMs = 10000;
    static constexpr int RequestDelayMs = 200;

    NpManager(IConnectionTypeProcessor *connectionType, QObject *parent = nullptr);
    ~NpManager() override;

    QVariant deviceInfo() const override;
    void setDeviceInfo(const QVariant &info) override;
    QList<QSharedPointer<qel_core::network::ADevice>> devices() const override;
    // The response time-out of the manager and of every station of its network.
    void setTimeoutEverywhere(qint32 seconds);

    NpNetwork *network() const;
    void setNetwork(QObject *network);
    QString tranceiver() const;
    void setTranceiverName(const QString &name);
    void setConnectedDeviceAddress(quint8 address);
    quint8 connectedDeviceAddress() const;
    bool isReconfiguring() const;
    // Starts a reconfiguration at once, in the manager's thread: of the requesting station, or of
    // every station of the segment when it is null. onReconfigureDevice() is this for its sender.
    void startReconfiguration(TarvexNpDevice *requester);
    qint32 timeout() const;
    qint32 polling() const;
    QPointer<qel_core::network::Connection> connectedPeer() const;
    TarvexNpDevice *connectedDevice() const;
    QString connectionTypeText() const;
    bool isRestoring() const { return m_restoreTimer.isActive(); }

    QString captureTransceiver(const QString &portName, bool restore);
    quint8 getSourceNetworkAddress(quint8 *connector) const;
    // Time-out in ms of a request of the device: its own time-out plus a share per hop.
    int deviceTimeout(TarvexNpDevice *device) const;

    // Process-wide facade unless a test gives its own (before any request).
    void setFacade(qel_core::transport_facade::TransportSystemFacade *facade);

signals:
    void managerConnectionChanged();
    void clearDeviceRequests();
    void makeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    void removeConnection(qel_core::network::Connection *connection);
    void receivedExternNpResponse(NpPacket packet, bool ok);
    void startBuilderSearch();
    void reconfigurationProgress(qint8 percent, QString text);
    void reconfigurationFinished(QString text);

public slots:
    void setTimeout(qint32 seconds);
    void setPolling(qint32 milliseconds);
    void onReconfigureDevice() override;
    void onControlNetwork(bool control) override;
    void onTimer() override;
    void onBuilderFinished(bool ok, QVariant message, qint32 deviceId) override;
    void onUpdateReconfigurationProgress(qint8 progress, QString text);
    void stopReconfigureDevice(quint8 address);
    void stopReconfigureDevice() { stopReconfigureDevice(0); }
    void dataToTransport(NpPacket packet, qel_core::transport_facade::RequestSender *sender, bool awaitAnswer,
        quint8 priority);
    void sendExternNpRequest(NpPacket packet, bool wait);
    void readDeviceAddress(np::network::TarvexNpDevice *device);
    void clearDeviceQueue(quint8 address);
    void onChangedConnections();
    void updateConnectedDevices();
    void onDestroyedTranceiver(QObject *unit);
    void onLastTransceiverTimer();
    void receivedResponseFromTransport(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);

private:
    void setTranceiverProperty(const QString &name) { captureTransceiver(name, false); }
    QString resolvePortName(const QString &portName) const;
    void makeControlRequest(int command, const QString &portName, const NpPacket &packet);
    // Stamps the manager's own source address on the packet and fills the send controls from the
    // manager's device information (a time-out of 0 becomes one second).
    NpControlInfo sendControl(NpPacket &packet, bool wait, quint8 priority) const;
    qel_core::transport_facade::TransportMessageId submit(const NpPacket &packet,
        const NpControlInfo &control, qel_core::transport_facade::RequestSender *sender);
    void updateManagerConnector();
    void assignHopDistances(const QList<QSharedPointer<qel_core::network::Connection>> &start);
    void report(const QString &text);

    // The station of the network that the pointer is, found without touching the object (a
    // queued signal's sender may be gone by now); null when it is none of them.
    QSharedPointer<TarvexNpDevice> networkDevice(const QObject *object) const;
    // Hands the station to the device builder and starts its search; false (with the reason
    // in refusal) when the station is blocked, not working or no longer in the network.
    bool rebuildDeviceInternal(TarvexNpDevice *device, QString &refusal);
    void connectBuilder(TarvexNpDeviceBuilder *builder);
    void disconnectBuilder();
    // Ends the running reconfiguration with its one result.
    void finishReconfiguration(QString text);

    NpDeviceInfo m_info;
    QPointer<QObject> m_network;
    QPointer<qel_core::transport_facade::TransportSystemFacade> m_facade;
    IConnectionTypeProcessor *m_connectionType;
    QHash<qel_core::transport_facade::TransportMessageId, NpPacket> m_externRequests;
    QString m_tranceiver;
    QTimer m_restoreTimer;
    // Queue and done list change in the manager's thread; the queue is read from others
    // (isReconfiguring), so both are guarded by the manager's mutex.
    QList<QSharedPointer<TarvexNpDevice>> m_reconfigurationQueue;
    QList<QSharedPointer<TarvexNpDevice>> m_doneList;
    QString m_reconfigurationText;
    // The builder and the station it works on for the running reconfiguration.
    QPointer<TarvexNpDeviceBuilder> m_builder;
    qint32 m_rebuiltDeviceId = -1;
    quint8 m_connectedDeviceAddress = 0;
};

} // namespace network
} // namespace np
