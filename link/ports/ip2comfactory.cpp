/*
 * Creates and opens IP2COM units in synchronous mode, keeps them by name until their destroyed
 * signal prunes the map, and records the address part of the last successful creation under one
 * mutex.
 */
#include "link/ports/ip2comfactory.h"

#include "link/ports/ip2comunit.h"
#include "link/ports/portname.h"

#include <QMutexLocker>

Ip2ComFactory::Ip2ComFactory(QObject* parent)
    : PortFactory(parent)
{
}

Ip2ComFactory::~Ip2ComFactory()
{
    // The lifeline is cut first, so units that end after this no longer call portDestroyed() on
    // the dying factory.
    m_lifeline.cut();
    QMutexLocker locker(&m_mutex);
    m_units.clear();
}

SerialPortUnit* Ip2ComFactory::createPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.value(portName).get())
        return nullptr;
    auto* unit = new Ip2ComUnit(portName, true);
    // A unit that does not connect is not registered and yields null.
    if (!openOrDiscard(unit))
        return nullptr;
    connect(unit, &QObject::destroyed, unit,
            m_lifeline.bind([](Ip2ComFactory* factory, QObject* object) { factory->portDestroyed(object); }),
            Qt::DirectConnection);
    m_units.insert(portName, GuardedUnit<Ip2ComUnit>(unit));
    m_lastAddress = PortName::lastPiece(portName);
    return unit;
}

QString Ip2ComFactory::lastAddress()
{
    QMutexLocker locker(&m_mutex);
    return m_lastAddress;
}

void Ip2ComFactory::portDestroyed(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    dropEndedUnits(m_units, object);
}
