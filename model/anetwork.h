#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "model/clientreasontype.h"

namespace qel_core {
namespace network {

class ADevice;
class AManager;
class Connection;

// A named, numbered network: the addresses of its segment and the relay of its devices' and
// manager's client reports; the concrete network supplies devices and manager.
class ANetwork : public QObject
{
    Q_OBJECT
public:
    ANetwork(qint32 id, QString name, int, QObject *parent = nullptr);
    ~ANetwork() override;

    QString name() const;
    qint32 id() const { return m_id; }
    QList<quint8> segment() const;
    void setSegment(const QList<quint8> &segment);
    void setName(const QString &name);

    virtual QList<QSharedPointer<ADevice>> devices() const = 0;
    virtual QList<QSharedPointer<ADevice>> segmentDevices() const = 0;
    virtual QSharedPointer<ADevice> device(qint32 id) const = 0;
    virtual QSharedPointer<ADevice> newDevice(qint32 id, QVariant address, QString name) = 0;
    virtual bool deleteDevice(qint32 id) = 0;
    virtual QSharedPointer<AManager> manager() const = 0;
    virtual QSharedPointer<AManager> ensureManager() = 0;
    virtual QString protocol() const = 0;
    virtual bool canConnect(Connection *a, Connection *b) = 0;
    virtual qint32 newDeviceId() = 0;

signals:
    void makeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    void networkModified();
    void updated();

public slots:
    virtual void objectClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);

protected:
    QMutex &mutex() const { return m_mutex; }
    // The last device id handed out; read and written under mutex().
    qint32 lastDeviceId() const { return m_lastDeviceId; }
    void setLastDeviceId(qint32 id) { m_lastDeviceId = id; }

private:
    mutable QMutex m_mutex;
    QList<quint8> m_segment;
    QString m_name;
    qint32 m_id;
    qint32 m_lastDeviceId = 0;
};

} // namespace network
} // namespace qel_core
