#include "link/ports/ethernetfactory.h"

#include "link/ports/ethernetunit.h"

#include <QMutexLocker>
#include <QSet>

EthernetFactory::EthernetFactory(QObject* parent)
    : PortFactory(parent)
    , m_peerPort(EthernetUnit::DEFAULT_PEER_PORT)
{
}

EthernetFactory::~EthernetFactory()
{
    QMutexLocker locker(&m_mutex);
    for (const Entry& entry : qAsConst(m_units)) {
        if (entry.guard) {
            disconnect(entry.guard.data(), nullptr, this, nullptr);
            // deleteLater() only: nothing runs here that could call back.
            entry.unit->release();
        }
    }
    m_units.clear();
}

void EthernetFactory::setLocalPortRange(quint16 firstPort, int count)
{
    QMutexLocker locker(&m_mutex);
    m_firstLocalPort = firstPort;
    m_localPortCount = qBound(0, count, 65536 - firstPort);
}

void EthernetFactory::setPeerPort(quint16 port)
{
    QMutexLocker locker(&m_mutex);
    m_peerPort = port;
}

SerialPortUnit* EthernetFactory::createPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.contains(portName) && m_units.value(portName).guard)
        return nullptr;

    // Only the factory's own units count: a port another program holds makes open() fail.
    QSet<quint16> used;
    for (const Entry& entry : qAsConst(m_units)) {
        if (entry.guard)
            used.insert(entry.localPort);
    }
    int localPort = -1;
    for (int i = 0; i < m_localPortCount; ++i) {
        const int candidate = m_firstLocalPort + i;
        if (!used.contains(static_cast<quint16>(candidate))) {
            localPort = candidate;
            break;
        }
    }
    if (localPort < 0)
        return nullptr;

    auto* unit = new EthernetUnit(static_cast<quint16>(localPort), portName, true, nullptr, m_peerPort);
    if (!unit->open()) {
        unit->deleteLater();
        return nullptr;
    }
    connect(unit, &QObject::destroyed, this, &EthernetFactory::portDestroyed, Qt::DirectConnection);
    m_units.insert(portName, Entry{QPointer<QObject>(unit), unit, unit->localPort()});
    m_lastAddress = portName.mid(portName.lastIndexOf(QLatin1Char('\\')) + 1);
    return unit;
}

QString EthernetFactory::lastAddress()
{
    QMutexLocker locker(&m_mutex);
    return m_lastAddress;
}

void EthernetFactory::portDestroyed(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_units.begin(); it != m_units.end();) {
        if (it.value().guard.isNull() || it.value().guard.data() == object)
            it = m_units.erase(it);
        else
            ++it;
    }
}
