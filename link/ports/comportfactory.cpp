/*
 * Supplies the COM-specific steps of the fixed-rate factory: making a ComPortUnit for a name,
 * reading back a unit's baud rate, and probing whether a device opens at all.
 */
#include "link/ports/comportfactory.h"

#include "link/ports/comportunit.h"
#include "link/ports/portname.h"

#include <QSerialPort>

ComPortFactory::ComPortFactory(QObject* parent)
    : FixedRatePortFactory(parent)
{
}

void ComPortFactory::setLogOpenErrors(bool log)
{
    m_logOpenErrors.storeRelaxed(log ? 1 : 0);
}

SerialPortUnit* ComPortFactory::makeUnit(const QString& portName, int baudRate)
{
    auto* unit = new ComPortUnit(portName, true, nullptr);
    // A rate of zero or below keeps the unit's own default of 38400.
    if (baudRate > 0)
        unit->setBaudRate(baudRate);
    unit->setLogOpenErrors(m_logOpenErrors.loadRelaxed() != 0);
    return unit;
}

int ComPortFactory::unitBaudRate(const SerialPortUnit* unit) const
{
    return static_cast<const ComPortUnit*>(unit)->baudRate();
}

bool ComPortFactory::canOpenDevice(const QString& portName)
{
    const QStringList pieces = PortName::split(portName);
    // A name without an address part, such as "COM" alone, names no device.
    if (pieces.size() < 2)
        return false;
    QSerialPort trial;
    trial.setPortName(ComPortUnit::devicePath(pieces.at(1)));
    // A trial open and close: the probe leaves the device closed in either case.
    const bool opened = trial.open(QIODevice::ReadWrite);
    if (opened)
        trial.close();
    return opened;
}
