/*
 * Hands out ETHERNET units by port name, each bound to a free local UDP port from a configurable
 * range, and keeps them in a table under one mutex. A unit reports its own destruction through the
 * lifeline, and that report drops its entry. The destructor releases the remaining units and then
 * cuts the lifeline.
 */
#include "link/ports/ethernetfactory.h"

#include "link/ports/ethernetunit.h"
#include "link/ports/portname.h"

#include <QMutexLocker>
#include <QSet>

EthernetFactory::Entry::Entry(EthernetUnit* unit, quint16 port)
    : GuardedUnit<EthernetUnit>(unit)
    , localPort(port)
{
}

EthernetFactory::EthernetFactory(QObject* parent)
    : PortFactory(parent)
    , m_peerPort(EthernetUnit::DEFAULT_PEER_PORT)
{
}

EthernetFactory::~EthernetFactory()
{
    {
        QMutexLocker locker(&m_mutex);
        for (const Entry& entry : qAsConst(m_units))
            entry.releaseLater();
        m_units.clear();
    }
    // Cut only after the table is cleared: reports from units that end afterwards are turned away
    // instead of reaching a factory being destroyed.
    m_lifeline.cut();
}

void EthernetFactory::setLocalPortRange(quint16 firstPort, int count)
{
    QMutexLocker locker(&m_mutex);
    m_firstLocalPort = firstPort;
    // The count is clamped to the ports above firstPort. With 65500 and 100, only the 36 ports
    // 65500 to 65535 are used; a negative count gives none.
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
    // A name whose entry still holds a live unit gets no second unit.
    if (m_units.value(portName).get())
        return nullptr;

    // Only the factory's own units count: a port another program holds makes open() fail.
    QSet<quint16> used;
    for (const Entry& entry : qAsConst(m_units)) {
        if (entry.get())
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
    // Every port in the range is held by a live unit, so no unit is made.
    if (localPort < 0)
        return nullptr;

    auto* unit = new EthernetUnit(static_cast<quint16>(localPort), portName, true, nullptr, m_peerPort);
    if (!openOrDiscard(unit))
        return nullptr;
    // The slot runs directly in the thread where the unit is destroyed.
    connect(unit, &QObject::destroyed, unit,
            m_lifeline.bind([](EthernetFactory* factory, QObject* object) { factory->portDestroyed(object); }),
            Qt::DirectConnection);
    m_units.insert(portName, Entry(unit, unit->localPort()));
    m_lastAddress = PortName::lastPiece(portName);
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
    dropEndedUnits(m_units, object);
}
