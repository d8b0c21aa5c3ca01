/*
 * Holds the model's one network and tracks changes to it: setNetwork moves the network to the
 * map's thread, swaps it in under m_mutex and connects its report and change signals. Their slots
 * add the map's name and the local time to each report, or raise the modified flag that
 * resetModified clears.
 */
#include "model/map.h"

#include <QDateTime>
#include <QThread>

#include "model/anetwork.h"

namespace qel_core {
namespace network {

Map::Map(qint32 id, QString name, QString, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_id(id)
{
    registerClientReasonType();
}

Map::~Map()
{
    QSharedPointer<ANetwork> network;
    {
        QMutexLocker lock(&m_mutex);
        // The pointer is taken out under the lock but disconnected after it, so no call into the
        // network runs while the mutex is held.
        network.swap(m_network);
    }
    // The network may report while it goes; this map no longer listens.
    if (network)
        network->disconnect(this);
}

QSharedPointer<ANetwork> Map::network() const
{
    QMutexLocker lock(&m_mutex);
    return m_network;
}

bool Map::isModified() const
{
    QMutexLocker lock(&m_mutex);
    return m_modified;
}

void Map::resetModified()
{
    QMutexLocker lock(&m_mutex);
    m_modified = false;
}

void Map::setNetwork(QSharedPointer<ANetwork> network)
{
    if (!network)
        return;
    if (network->thread() != thread())
        network->moveToThread(thread());
    QSharedPointer<ANetwork> previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = m_network;
        m_network = network;
    }
    // The old pointer is dropped outside the lock, so if this was its last owner the old network
    // is destroyed without the mutex held.
    previous.reset();
    connect(
        network.data(), &ANetwork::makeClientsReport, this, &Map::networkClientReport, Qt::QueuedConnection);
    connect(network.data(), &ANetwork::networkModified, this, &Map::onNetworkModified);
}

qint32 Map::newId()
{
    QMutexLocker lock(&m_mutex);
    // Example: counter 1 with no network gives 2; a network of id 2 then moves the counter to 3.
    if (m_idCounter == 0 || !m_network)
        ++m_idCounter;
    else if (m_network->id() == m_idCounter)
        m_idCounter = m_network->id() + 1;
    return m_idCounter;
}

void Map::networkClientReport(ClientReasonType reason, QList<QVariant> values)
{
    values.append(QVariant(m_name));
    values.append(QVariant(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    emit makeClientReport(reason, values);
}

void Map::onNetworkModified()
{
    {
        QMutexLocker lock(&m_mutex);
        m_modified = true;
    }
    emit modified();
}

} // namespace network
} // namespace qel_core
