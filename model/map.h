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

class ANetwork;

// Root of the model: holds the one network, hands out network ids, remembers whether
// anything changed since the last save and relays the network's client reports upwards
// with its name and the time.
class Map : public QObject
{
    Q_OBJECT
public:
    Map(qint32 id, QString name, QString, QObject *parent = nullptr);
    ~Map() override;

    QString name() const { return m_name; }
    qint32 id() const { return m_id; }
    QSharedPointer<ANetwork> network() const;
    bool isModified() const;
    void resetModified();
    void setNetwork(QSharedPointer<ANetwork> network);

signals:
    void makeClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    void modified();

public slots:
    qint32 newId();
    void networkClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    void onNetworkModified();

private:
    mutable QMutex m_mutex;
    QSharedPointer<ANetwork> m_network;
    QString m_name;
    qint32 m_id;
    qint32 m_idCounter = 1;
    bool m_modified = false;
};

} // namespace network
} // namespace qel_core
