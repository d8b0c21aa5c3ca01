#include "loader_tool/comportfactory.h"

#include "loader_tool/comportunit.h"

#include <QMutexLocker>

namespace loader_tool {

ComPortFactory::ComPortFactory(QObject *parent)
    : FixedRatePortFactory(parent)
{
}

ComPortFactory::~ComPortFactory()
{
    QMutexLocker locker(&m_mutex);
    for (const GuardedUnit<ComPortUnit> &entry : qAsConst(m_units)) {
        if (ComPortUnit *unit = entry.get()) {
            disconnect(unit, nullptr, this, nullptr);
            unit->release();
        }
    }
    m_units.clear();
}

void ComPortFactory::setBaudRate(int rate)
{
    QMutexLocker locker(&m_mutex);
    m_baudRate = rate;
    m_hasBaudRate = true;
}

int ComPortFactory::baudRate(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    const ComPortUnit *unit = m_units.value(portName).get();
    return unit ? unit->baudRate() : 0;
}

bool ComPortFactory::isPortBusy(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.value(portName).get())
        return true;
    const HANDLE trial = ComPortUnit::openDevice(portName);
    if (trial == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(trial);
    return false;
}

SerialPortUnit *ComPortFactory::createPort(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.value(portName).get())
        return nullptr;
    auto *unit = new ComPortUnit(portName, true);
    if (m_hasBaudRate)
        unit->setBaudRate(m_baudRate);
    if (!openOrDiscard(unit))
        return nullptr;
    connect(unit, &QObject::destroyed, this, &ComPortFactory::portDestroyed, Qt::DirectConnection);
    m_units.insert(portName, GuardedUnit<ComPortUnit>(unit));
    return unit;
}

void ComPortFactory::portDestroyed(QObject *object)
{
    QMutexLocker locker(&m_mutex);
    dropEndedUnits(m_units, object);
}

} // namespace loader_tool
