/*
 * Builds FakePortUnits for code that asks the PortFactory for ports. createPort gives each unit
 * port address 1 and the responder set at that moment, then starts its worker thread. It keeps
 * every unit as a QPointer, so units() and lastUnit() show null once a unit is deleted. One mutex
 * guards the list and the responder.
 */
#include "fakeportfactory.h"

#include <QMutexLocker>

FakePortFactory::FakePortFactory(QObject *parent)
    : PortFactory(parent)
{ }

SerialPortUnit *FakePortFactory::createPort(const QString &portName)
{
    auto *unit = new FakePortUnit(portName, 1);
    QMutexLocker locker(&m_mutex);
    // Only units created after setResponder get the responder; units made earlier keep the one
    // they had.
    if (m_responder)
        unit->setResponder(m_responder);
    unit->startOwnThread();
    m_units.append(unit);
    return unit;
}

QList<QPointer<FakePortUnit>> FakePortFactory::units() const
{
    QMutexLocker locker(&m_mutex);
    return m_units;
}

QPointer<FakePortUnit> FakePortFactory::lastUnit() const
{
    QMutexLocker locker(&m_mutex);
    return m_units.isEmpty() ? QPointer<FakePortUnit>() : m_units.last();
}

int FakePortFactory::created() const
{
    QMutexLocker locker(&m_mutex);
    return m_units.size();
}

void FakePortFactory::setResponder(FakePortUnit::Responder responder)
{
    QMutexLocker locker(&m_mutex);
    m_responder = std::move(responder);
}
