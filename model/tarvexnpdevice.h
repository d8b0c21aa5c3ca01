#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QVariant>

#include "link/np/npdeviceinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/requestsender.h"
#include "model/adevice.h"

namespace np {
namespace network {

class NpNetwork;
class TarvexNpBlock;
class TarvexNpIdentifier;

// A station of an NP network: its exchange settings, NP blocks, four connectors, the
// presence-check parameter "ping_keeper" and the polling list that turns the parameters'
// read requests into frames, one per polling tick or per answer; also the answers, traps and
// the station address that come back to the device itself.
class TarvexNpDevice : public qel_core::network::ADevice
{
    Q_OBJECT
public:
    static constexpr int DefaultHopDelay = 1200;
    static constexpr int MaxContentLength = 38;
    static constexpr quint8 PingHeader = 0x80;
    static constexpr int PingPort = 11;

    TarvexNpDevice(int id, QString name, QObject *parent = nullptr);
    ~TarvexNpDevice() override;

    QList<QSharedPointer<qel_core::network::ABlock>> blocks() const override;
    QSharedPointer<qel_core::network::ABlock> block(const QList<QVariant> &key) const override;
    QVariant info() const override;
    void setInfo(const QVariant &info) override;
    qel_core::network::ANetwork *network() const override;
    qint32 hopDistance() const override;
    QString addressString() const override;
    void setBlocked(bool blocked) override;
    QList<QSharedPointer<qel_core::network::AParameter>> parameters(bool all) const override;
    QSharedPointer<qel_core::network::AParameter> parameter(const QString &name) const override;
    QSharedPointer<qel_core::network::AParameter> parameterInBlock(
        const QString &name, const QByteArray &blockHash) const override;
    int timeout() const override;
    void setTimeout(int timeout) override;
    void clear() override;

    // The exchange settings themselves (the manager and the loaders read and change them).
    NpDeviceInfo &deviceInfo() { return m_info; }
    // The station's NP address, read under the device's mutex (safe from any thread).
    quint8 networkAddress() const;
    NpNetwork *npNetwork() const;
    void setNetwork(NpNetwork *network);

    void addBlock(QSharedPointer<TarvexNpBlock> block);
    bool removeBlock(const TarvexNpIdentifier &identifier);
    QList<QSharedPointer<TarvexNpBlock>> npBlocks() const;
    QList<QByteArray> pollingQueue() const;

    void setHopDistance(int distance);
    int extensionMode() const;
    void setExtensionMode(int mode);
    int hopDelay() const;
    void setHopDelay(int delay);

    // Applies an address read from the attached station; true when the device now has it
    // (also when it already had it), false on a conflict with another device.
    bool setConnectedAddress(int address);

    // A polling item: header, priority, port word low byte first.
    static QByteArray pollingItem(const QByteArray &header, quint8 priority, quint16 port);

    // An answer to one of its parameters (responsed with the sender known to be a parameter):
    // with polling on, the next polling item goes out.
    void parameterAnswered();

signals:
    void stopMyProcess();
    void reconfigureDevice();
    void deviceConnectionChanged();
    void dataToTransport(NpPacket packet, qel_core::transport_facade::RequestSender *sender, bool awaitAnswer,
        quint8 priority);
    void clearDeviceQueue(quint8 address);
    void addressesConflict(np::network::TarvexNpDevice *device);

public slots:
    void paramUpdate(quint8 priority) override;
    void paramUpdate() { paramUpdate(10); }
    void paramSetNewValue(QVariant value) override;
    void operationProcess(quint8 priority) override;
    void operationProcess() { operationProcess(10); }
    void stopProcess() override;
    void startReconfigure() override;
    void responsed(bool good) override;
    void onPollingTimer() override;
    void onChangedConnections() override;
    void receivedResponseFromTransport(qel_core::transport_facade::TransportMessageSharedPointer message,
        qel_core::transport_facade::TransportMessageId id);
    void readDeviceAddress();
    void onAddressChanged(quint8 oldAddress, quint8 newAddress);

private:
    void requestReport();
    void sendItem(const QByteArray &item);
    bool takeFirst(QByteArray &item);
    void clearRequestedFlags();
    void clearQueue();

    NpDeviceInfo m_info;
    QList<QSharedPointer<TarvexNpBlock>> m_blocks;
    QList<QByteArray> m_pollingQueue;
    NpNetwork *m_network = nullptr;
    int m_hopDistance = -1;
    int m_hopDelay = DefaultHopDelay;
};

} // namespace network
} // namespace np
