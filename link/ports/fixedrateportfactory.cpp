/*
 * Keeps at most one live serial unit per port name: createPort() makes it through the subclass's
 * makeUnit() at the rate last set, and registers it only if it opens. Units report their
 * destruction from their own threads through the lifeline. portDestroyed() then prunes the map
 * under the same mutex that createPort(), baudRate() and isPortBusy() take.
 */
#include "link/ports/fixedrateportfactory.h"

#include "link/ports/serialportunit.h"

#include <QMutexLocker>

FixedRatePortFactory::FixedRatePortFactory(QObject *parent)
    : PortFactory(parent)
{ }

FixedRatePortFactory::~FixedRatePortFactory()
{
    {
        QMutexLocker locker(&m_mutex);
        // Release requests are queued under the mutex and before the lifeline is cut, so a unit
        // ending meanwhile waits in portDestroyed() and its request is dropped with it.
        for (const GuardedUnit<SerialPortUnit> &entry : qAsConst(m_units))
            entry.releaseLater();
        m_units.clear();
    }
    m_lifeline.cut();
}

void FixedRatePortFactory::setBaudRate(int rate)
{
    QMutexLocker locker(&m_mutex);
    m_baudRate = rate;
}

int FixedRatePortFactory::baudRate(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    const SerialPortUnit *unit = m_units.value(portName).get();
    return unit ? unitBaudRate(unit) : 0;
}

bool FixedRatePortFactory::isPortBusy(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    // A name with a live unit counts as busy without a trial open of its device.
    return m_units.value(portName).get() || !canOpenDevice(portName);
}

SerialPortUnit *FixedRatePortFactory::createPort(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.value(portName).get())
        return nullptr;
    SerialPortUnit *unit = openOrDiscard(makeUnit(portName, m_baudRate));
    if (!unit)
        return nullptr;
    // The connection is direct, so the map is pruned in the dying unit's thread, under the mutex,
    // before the pointer dangles.
    connect(unit, &QObject::destroyed, unit,
        m_lifeline.bind([](FixedRatePortFactory *factory, QObject *object) { factory->portDestroyed(object); }),
        Qt::DirectConnection);
    m_units.insert(portName, GuardedUnit<SerialPortUnit>(unit));
    return unit;
}

void FixedRatePortFactory::portDestroyed(QObject *object)
{
    QMutexLocker locker(&m_mutex);
    dropEndedUnits(m_units, object);
}
