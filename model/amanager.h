#pragma once

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>

#include "link/transport_facade/requestsender.h"
#include "model/coordinates.h"

class QThread;

namespace qel_core {
namespace network {

class ADevice;
class Connection;

// The network manager: the periodic and the guarantee update timers that make every device
// refresh its parameters, the reconfiguration period, network control and the connectors.
class AManager : public qel_core::transport_facade::RequestSender, public Coordinates
{
    Q_OBJECT
public:
    static constexpr int GuaranteeIntervalMs = 600000;
    static constexpr int DefaultUpdatePeriodMs = 4000;
    static constexpr int DefaultReconfigurePeriodS = 60;

    explicit AManager(QObject *parent = nullptr);
    ~AManager() override;

    virtual QVariant deviceInfo() const = 0;
    virtual void setDeviceInfo(const QVariant &info) = 0;
    // Update period in whole seconds. Set from any thread: the change runs in the manager's thread,
    // where its timer lives, and is done when the call returns.
    virtual int updatePeriod() const;
    virtual void setUpdatePeriod(int seconds);
    virtual int reconfigurePeriod() const;
    virtual void setReconfigurePeriod(int seconds);
    // The periods the setters make of a request: 0 stays 0 (off), others are bounded to 4..60
    // seconds (update) and 30..14400 (reconfigure).
    static int boundedUpdatePeriod(int seconds);
    static int boundedReconfigurePeriod(int period);
    virtual bool networkControl() const;
    virtual QList<QSharedPointer<ADevice>> devices() const = 0;

    QList<QSharedPointer<Connection>> connections() const { return m_connectors; }
    QSharedPointer<Connection> connection(const QString &name) const;
    void moveToThreadWithTimers(QThread *thread);

signals:
    void updateOnTimer(bool guarantee);
    void modified();
    void startGuaranteeUpdateTimer();
    void stopGuaranteeUpdateTimer();
    void startUpdateTimer();
    void stopUpdateTimer();
    void startReconfigureTimer();
    void stopReconfigureTimer();

public slots:
    virtual void onReconfigureDevice() = 0;
    virtual void onControlNetwork(bool control);
    virtual void onTimer() = 0;
    virtual void onGuaranteeUpdate();
    virtual void onBuilderFinished(bool ok, QVariant result, qint32 code) = 0;

protected:
    QMutex &mutex() const { return m_mutex; }
    QList<QSharedPointer<Connection>> &connectorList() { return m_connectors; }

private:
    mutable QMutex m_mutex;
    QList<QSharedPointer<Connection>> m_connectors;
    QTimer m_guaranteeTimer;
    QTimer m_updateTimer;
    // Read by the command processors in the SNMP library's threads.
    std::atomic<int> m_updatePeriod {DefaultUpdatePeriodMs};
    std::atomic<int> m_reconfigurePeriod {DefaultReconfigurePeriodS};
    std::atomic<bool> m_networkControl {false};
};

} // namespace network
} // namespace qel_core
