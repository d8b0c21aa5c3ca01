/*
 * Creates ComPortUnit objects for FixedRatePortFactory and reads their configured rate back. It
 * tests whether a port is free by opening its device exclusively and closing it again at once.
 */
#include "loader_tool/comportfactory.h"

#include "loader_tool/comportunit.h"

namespace loader_tool {

SerialPortUnit *ComPortFactory::makeUnit(const QString &portName, int baudRate)
{
    auto *unit = new ComPortUnit(portName, true);
    // A rate of zero or less keeps the unit's default rate.
    if (baudRate > 0)
        unit->setBaudRate(baudRate);
    return unit;
}

int ComPortFactory::unitBaudRate(const SerialPortUnit *unit) const
{
    return static_cast<const ComPortUnit *>(unit)->baudRate();
}

bool ComPortFactory::canOpenDevice(const QString &portName)
{
    const HANDLE trial = ComPortUnit::openDevice(portName);
    if (trial == INVALID_HANDLE_VALUE)
        return false;
    // The trial handle is closed at once, so the free port stays available for the unit that will
    // open it.
    CloseHandle(trial);
    return true;
}

} // namespace loader_tool
