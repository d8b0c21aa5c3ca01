#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include "model/flagstorage.h"

namespace qel_core {
namespace network {

// A named connector of a device or of the network manager; links between connectors record
// how the stations are cabled. Linked and unlinked in the model's thread; the peer list is also
// read from the SNMP library's threads (the manager's source address, the connection text), so
// it is guarded.
class Connection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ valid WRITE setValid)
public:
    enum ConnectionFlag : int
    {
        MultiplePeersFlag = 0,
        ValidFlag = 2
    };

    Q_INVOKABLE explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }
    QObject *owner() const { return m_owner.data(); }
    void setOwner(QObject *owner) { m_owner = owner; }

    bool valid() const { return m_flags.testFlag(ValidFlag); }
    void setValid(bool valid);

    QList<QPointer<QObject>> connectedObjects() const;
    // Links this connector to peer; a connector that holds one peer drops the old one first.
    void addConnection(QObject *peer);
    void removeConnection(QObject *peer);
    void removeAll();

signals:
    void connectionChanged();

public slots:
    void connectedObjectDestroyed();

private:
    // Removes the entry at index; -1 stands for an entry that was not found.
    void removeConnector(int index);

    mutable QMutex m_peersMutex;
    QList<QPointer<QObject>> m_peers;
    QString m_name;
    QString m_caption;
    QPointer<QObject> m_owner;
    FlagStorage m_flags;
};

} // namespace network
} // namespace qel_core
