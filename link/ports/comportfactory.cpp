#include "link/ports/comportfactory.h"

#include "link/ports/comportunit.h"
#include "link/ports/portname.h"

#include <QMutexLocker>
#include <QSerialPort>

ComPortFactory::ComPortFactory(QObject* parent)
    : PortFactory(parent)
{
}

ComPortFactory::~ComPortFactory()
{
    {
        QMutexLocker locker(&m_mutex);
        for (const GuardedUnit<ComPortUnit>& entry : qAsConst(m_units))
            entry.releaseLater();
        m_units.clear();
    }
    m_lifeline.cut();
}

void ComPortFactory::setBaudRate(int baud)
{
    m_baudRate.storeRelaxed(baud);
    m_hasBaudRate.storeRelaxed(1);
}

int ComPortFactory::baudRate(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    const ComPortUnit* unit = m_units.value(portName).get();
    return unit ? unit->baudRate() : 0;
}

void ComPortFactory::setLogOpenErrors(bool log)
{
    m_logOpenErrors.storeRelaxed(log ? 1 : 0);
}

bool ComPortFactory::isPortBusy(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.contains(portName))
        return true;
    const QStringList pieces = PortName::split(portName);
    if (pieces.size() < 2)
        return true;
    QSerialPort trial;
    trial.setPortName(ComPortUnit::devicePath(pieces.at(1)));
    const bool opened = trial.open(QIODevice::ReadWrite);
    if (opened)
        trial.close();
    return !opened;
}

SerialPortUnit* ComPortFactory::createPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.contains(portName))
        return nullptr;
    auto* unit = new ComPortUnit(portName, true, nullptr);
    if (m_hasBaudRate.loadRelaxed())
        unit->setBaudRate(m_baudRate.loadRelaxed());
    unit->setLogOpenErrors(m_logOpenErrors.loadRelaxed() != 0);
    if (!openOrDiscard(unit))
        return nullptr;
    connect(unit, &QObject::destroyed, unit,
            m_lifeline.bind([](ComPortFactory* factory, QObject* object) { factory->portDestroyed(object); }),
            Qt::DirectConnection);
    m_units.insert(portName, GuardedUnit<ComPortUnit>(unit));
    return unit;
}

void ComPortFactory::portDestroyed(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    dropEndedUnits(m_units, object);
}
