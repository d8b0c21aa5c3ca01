/*
 * Keeps the peers this connector is linked to in a guarded list that is read and changed only
 * under m_peersMutex; disconnects and connectionChanged signals happen after the lock is released.
 * addConnection also watches each peer's destroyed signal, so a peer that dies is dropped through
 * connectedObjectDestroyed.
 */
#include "model/connection.h"

#include "foundation/logsystem.h"

namespace qel_core {
namespace network {

Connection::Connection(QObject *parent)
    : QObject(parent)
{
    m_flags.setFlag(MultiplePeersFlag, false);
    m_flags.setFlag(ValidFlag, false);
}

Connection::~Connection()
{
    // The list is taken out under the lock and each live peer is disconnected afterwards, so no
    // peer's signal reaches this object once it is gone.
    QList<QPointer<QObject>> peers;
    {
        QMutexLocker lock(&m_peersMutex);
        peers.swap(m_peers);
    }
    for (const QPointer<QObject> &peer : qAsConst(peers)) {
        if (peer)
            disconnect(peer.data(), nullptr, this, nullptr);
    }
}

void Connection::setValid(bool valid)
{
    if (m_flags.testFlag(ValidFlag) != valid)
        m_flags.setFlag(ValidFlag, valid);
}

QList<QPointer<QObject>> Connection::connectedObjects() const
{
    QMutexLocker lock(&m_peersMutex);
    return m_peers;
}

void Connection::addConnection(QObject *peer)
{
    if (!peer) {
        LogSystem::instance()->debug(QStringLiteral("Connection::addConnection"),
            QStringLiteral("Invalid object cannot be added to current connector."));
        return;
    }
    QList<QPointer<QObject>> dropped;
    {
        QMutexLocker lock(&m_peersMutex);
        // Unless MultiplePeersFlag is set, the old peers are moved out and the list holds only the
        // new one; the constructor leaves that flag clear.
        if (!m_flags.testFlag(MultiplePeersFlag))
            dropped.swap(m_peers);
        m_peers.append(QPointer<QObject>(peer));
    }
    for (const QPointer<QObject> &old : qAsConst(dropped)) {
        if (old)
            disconnect(old.data(), nullptr, this, nullptr);
    }
    // Each call adds an entry and a connection, so adding the same peer twice leaves two entries
    // and two destroyed connections.
    connect(peer, &QObject::destroyed, this, &Connection::connectedObjectDestroyed, Qt::DirectConnection);
    emit connectionChanged();
}

void Connection::removeConnection(QObject *peer)
{
    int index = -1;
    {
        QMutexLocker lock(&m_peersMutex);
        for (int i = 0; i < m_peers.size(); ++i) {
            // Only the first match is found; a null peer or one not in the list keeps index at -1,
            // which removeConnector logs and ignores.
            if (peer && m_peers.at(i).data() == peer) {
                index = i;
                break;
            }
        }
    }
    removeConnector(index);
}

void Connection::removeConnector(int index)
{
    QPointer<QObject> peer;
    {
        QMutexLocker lock(&m_peersMutex);
        if (index >= 0 && index < m_peers.size())
            peer = m_peers.takeAt(index);
        else
            index = -1;
    }
    if (index < 0) {
        LogSystem::instance()->debug(QStringLiteral("Connection::removeConnector"),
            QStringLiteral("Invalid object cannot be removed from current connector."));
        return;
    }
    if (peer)
        disconnect(peer.data(), nullptr, this, nullptr);
    emit connectionChanged();
}

void Connection::removeAll()
{
    // Each pass reads a fresh copy of the list and removes the front entry, so connectionChanged
    // is emitted once per entry.
    while (!connectedObjects().isEmpty())
        removeConnector(0);
}

void Connection::connectedObjectDestroyed()
{
    // During destruction the sender is no longer a Connection; its guarded entry is then
    // already null, so drop null entries instead.
    QObject *s = sender();
    if (Connection *c = qobject_cast<Connection *>(s)) {
        removeConnection(c);
        return;
    }
    int dropped = 0;
    {
        QMutexLocker lock(&m_peersMutex);
        for (int i = m_peers.size() - 1; i >= 0; --i) {
            // Null entries are dropped as well, because a guarded pointer to a destroyed peer may
            // already read null.
            if (m_peers.at(i).isNull() || m_peers.at(i).data() == s) {
                m_peers.removeAt(i);
                ++dropped;
            }
        }
    }
    for (int i = 0; i < dropped; ++i)
        emit connectionChanged();
}

} // namespace network
} // namespace qel_core
