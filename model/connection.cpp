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
    for (const QPointer<QObject> &peer : qAsConst(m_peers)) {
        if (peer)
            disconnect(peer.data(), nullptr, this, nullptr);
    }
    m_peers.clear();
}

void Connection::setValid(bool valid)
{
    if (m_flags.testFlag(ValidFlag) != valid)
        m_flags.setFlag(ValidFlag, valid);
}

void Connection::addConnection(QObject *peer)
{
    if (!peer) {
        LogSystem::instance()->debug(QStringLiteral("Connection::addConnection"),
            QStringLiteral("Invalid object cannot be added to current connector."));
        return;
    }
    if (!m_flags.testFlag(MultiplePeersFlag)) {
        for (const QPointer<QObject> &old : qAsConst(m_peers)) {
            if (old)
                disconnect(old.data(), nullptr, this, nullptr);
        }
        m_peers.clear();
    }
    m_peers.append(QPointer<QObject>(peer));
    connect(peer, &QObject::destroyed, this, &Connection::connectedObjectDestroyed, Qt::DirectConnection);
    emit connectionChanged();
}

void Connection::removeConnection(QObject *peer)
{
    int index = -1;
    for (int i = 0; i < m_peers.size(); ++i) {
        if (peer && m_peers.at(i).data() == peer) {
            index = i;
            break;
        }
    }
    removeConnector(index);
}

void Connection::removeConnector(int index)
{
    if (index < 0 || index >= m_peers.size()) {
        LogSystem::instance()->debug(QStringLiteral("Connection::removeConnector"),
            QStringLiteral("Invalid object cannot be removed from current connector."));
        return;
    }
    const QPointer<QObject> peer = m_peers.at(index);
    if (peer)
        disconnect(peer.data(), nullptr, this, nullptr);
    m_peers.removeAt(index);
    emit connectionChanged();
}

void Connection::removeAll()
{
    while (!m_peers.isEmpty())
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
    for (int i = m_peers.size() - 1; i >= 0; --i) {
        if (m_peers.at(i).isNull() || m_peers.at(i).data() == s) {
            m_peers.removeAt(i);
            emit connectionChanged();
        }
    }
}

} // namespace network
} // namespace qel_core
