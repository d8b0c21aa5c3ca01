#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QVariant>

#include "model/anetwork.h"
#include "model/aparameter.h"
#include "model/nproutingtable.h"

class IConnectionTypeProcessor;

namespace np {
namespace network {

class NpManager;
class TarvexNpBlock;
class TarvexNpDevice;

// The network of NP devices behind the agent's port: the device table (ordered by id, at
// most 254 devices), creation and wiring of devices, the NP manager, the routing table and
// the lookups the command processors make from their own threads (all under the mutex).
class NpNetwork : public qel_core::network::ANetwork
{
    Q_OBJECT
public:
    static constexpr int MaxDevices = 254;

    NpNetwork(
        qint32 id, QString name, int, IConnectionTypeProcessor *connectionType, QObject *parent = nullptr);
    ~NpNetwork() override;

    QList<QSharedPointer<qel_core::network::ADevice>> devices() const override;
    QList<QSharedPointer<qel_core::network::ADevice>> segmentDevices() const override;
    QSharedPointer<qel_core::network::ADevice> device(qint32 id) const override;
    QSharedPointer<qel_core::network::ADevice> newDevice(qint32 id, QVariant address, QString name) override;
    bool deleteDevice(qint32 id) override;
    QSharedPointer<qel_core::network::AManager> manager() const override;
    QSharedPointer<qel_core::network::AManager> ensureManager() override;
    QString protocol() const override;
    bool canConnect(qel_core::network::Connection *a, qel_core::network::Connection *b) override;
    qint32 newDeviceId() override;

    QList<QSharedPointer<TarvexNpDevice>> npDevices() const;
    QList<QSharedPointer<TarvexNpDevice>> segmentNpDevices() const;
    QSharedPointer<TarvexNpDevice> npDevice(qint32 id) const;
    QSharedPointer<TarvexNpDevice> deviceByAddress(quint8 address) const;
    QSharedPointer<TarvexNpBlock> block(quint8 address, int blockId, int version) const;
    QSharedPointer<qel_core::network::AParameter> parameter(
        quint8 address, int blockId, int version, int parameterId) const;
    quint8 firstFreeAddress() const;
    QSharedPointer<NpManager> npManager() const;
    NpRoutingTable &routingTable() { return m_routingTable; }

    // Holds back the pass of deviceConnectionChanged() while many connections are made at once
    // (a stored map being loaded): when the last batch ends, the pass runs once if a connection
    // changed meanwhile.
    class ConnectionBatch
    {
    public:
        explicit ConnectionBatch(NpNetwork *network);
        ~ConnectionBatch();
        Q_DISABLE_COPY(ConnectionBatch)

    private:
        NpNetwork *m_network;
    };

signals:
    void updateConnectedDevices();

public slots:
    void objectClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values) override;
    void deviceConnectionChanged();
    void onAddressesConflict(np::network::TarvexNpDevice *device);

private:
    QSharedPointer<NpManager> m_manager;
    QMap<qint32, QSharedPointer<TarvexNpDevice>> m_devices;
    NpRoutingTable m_routingTable;
    IConnectionTypeProcessor *m_connectionType;
    // Under the mutex.
    int m_connectionBatches = 0;
    bool m_connectionsChanged = false;
};

} // namespace network
} // namespace np
