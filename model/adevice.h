#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "link/transport_facade/requestsender.h"
#include "model/clientreasontype.h"
#include "model/coordinates.h"
#include "model/flagstorage.h"
#include "model/reasontype.h"

namespace qel_core {
namespace network {

class ABlock;
class ANetwork;
class AParameter;
class Connection;

enum DeviceFlag : int
{
    DeviceBlockedFlag = 0,
    DeviceWorkFlag = 1,
    DeviceUnusedFlag = 2,
    DeviceOnlineFlag = 3,
    DeviceUpdateOwedFlag = 4,
    DeviceGuaranteePendingFlag = 5
};

// One station of a network: identity, connectors, the flags blocked, work and online, the
// polling timer, the periodic update cycle with its guarantee update, the online/offline
// transitions with their report and the alarm reports of its parameters.
class ADevice : public qel_core::transport_facade::RequestSender, public Coordinates
{
    Q_OBJECT
    Q_PROPERTY(qint32 hopDistance READ hopDistance)
    Q_PROPERTY(bool blocked READ isBlocked)
    Q_PROPERTY(qint32 pollingInterval READ pollingInterval WRITE setPollingInterval)
    Q_PROPERTY(bool online READ isOnline)
    Q_PROPERTY(bool offline READ isOffline)
    Q_PROPERTY(bool work READ isWork WRITE setWorkState)
public:
    static constexpr int DefaultPollingInterval = 200;
    static constexpr int DefaultTimeout = 4000;

    ADevice(int id, QString name, QObject *parent = nullptr);
    ~ADevice() override;

    // Source of the start delay of an update cycle in ms (default: rand() % 10000 + 1).
    // For tests; not synchronised, set it before devices run.
    static void setUpdateDelaySource(std::function<int()> source);

    virtual QList<QSharedPointer<ABlock>> blocks() const = 0;
    virtual QSharedPointer<ABlock> blockByHash(const QByteArray &hash) const;
    virtual QSharedPointer<ABlock> block(const QList<QVariant> &key) const = 0;
    virtual QVariant info() const = 0;
    virtual void setInfo(const QVariant &info) = 0;
    virtual ANetwork *network() const = 0;
    virtual qint32 hopDistance() const = 0;
    virtual QString addressString() const = 0;
    virtual void setBlocked(bool blocked);
    virtual QList<QSharedPointer<AParameter>> parameters(bool all) const = 0;
    virtual QSharedPointer<AParameter> parameter(const QString &name) const = 0;
    virtual QSharedPointer<AParameter> parameterInBlock(
        const QString &name, const QByteArray &blockHash) const = 0;
    virtual QList<QSharedPointer<Connection>> connections() const;
    virtual int timeout() const;
    virtual void setTimeout(int timeout);
    virtual QList<QSharedPointer<AParameter>> parametersByProperty(
        const QString &name, const QVariant &value) const;
    virtual void clear();

    int id() const;
    QString name() const;
    bool isBlocked() const { return m_flags.testFlag(DeviceBlockedFlag); }
    bool isWork() const { return m_flags.testFlag(DeviceWorkFlag); }
    bool isOnline() const { return m_flags.testFlag(DeviceOnlineFlag); }
    bool isOffline() const { return !isOnline(); }
    bool testFlag(int bit) const { return m_flags.testFlag(bit); }
    int pollingInterval() const;
    QSharedPointer<Connection> connection(const QString &name) const;
    QSharedPointer<AParameter> pingParameter() const { return m_pingParameter; }

    void setId(int id);
    void setName(const QString &name);
    void setPollingInterval(int interval);
    void setUpdatePending(bool pending);
    void setOnline(bool online);
    void onPingSucceeded();

    // Whether the other device is reached from this one over the links (breadth-first, each
    // device visited once, so rings of stations end).
    bool isConnectedTo(ADevice *other) const;

    // A state change of one of its parameters (onParameterStateChanged with the parameter
    // named instead of taken as the sender): an alarm change or refresh of a telemetry
    // parameter is reported while the device is online.
    void takeParameterState(QObject *parameter, qel_core::network::ReasonType reason, const QVariant &value);

signals:
    void modified();
    void deviceUpdated();
    void reconfigured();
    void blockedChanged();
    void makeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    void startPolling();
    void stopPolling();

public slots:
    void ping();
    void onPingResponsed(bool ok);
    void setWorkState(bool work);
    virtual void onParameterStateChanged(qel_core::network::ReasonType reason, const QVariant &value);
    virtual void paramUpdate(quint8 priority) = 0;
    void paramUpdate() { paramUpdate(10); }
    virtual void paramSetNewValue(QVariant value) = 0;
    virtual void operationProcess(quint8 priority) = 0;
    void operationProcess() { operationProcess(10); }
    virtual void stopProcess() = 0;
    void onTimerUpdate(bool guarantee);
    void onTimerUpdate() { onTimerUpdate(false); }
    void onTimerUpdate2();
    virtual void startReconfigure() = 0;
    virtual void responsed(bool good) = 0;
    virtual void onPollingTimer();
    virtual void onChangedConnections();
    virtual void objectClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    virtual void onBlockAvary();
    void onUpdateOnline(bool online);
    void onUpdateOnline() { onUpdateOnline(false); }

protected:
    QMutex &mutex() const { return m_mutex; }
    FlagStorage &flags() { return m_flags; }
    QTimer &pollingTimer() { return m_pollingTimer; }
    QList<QSharedPointer<Connection>> &connectorList() { return m_connections; }
    void setPingParameter(const QSharedPointer<AParameter> &parameter) { m_pingParameter = parameter; }

private:
    mutable QMutex m_mutex;
    QString m_name;
    QTimer m_pollingTimer;
    QList<QSharedPointer<Connection>> m_connections;
    QSharedPointer<AParameter> m_pingParameter;
    int m_pollingInterval = DefaultPollingInterval;
    int m_id;
    int m_timeout = DefaultTimeout;
    FlagStorage m_flags;
};

} // namespace network
} // namespace qel_core
