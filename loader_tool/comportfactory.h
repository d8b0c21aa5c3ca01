#pragma once

#include "link/ports/fixedrateportfactory.h"

namespace loader_tool {

// Creates the tool's COM units by full port name ("com\COM3"); the busy test is a trial exclusive
// open of the device.
class ComPortFactory : public FixedRatePortFactory
{
    Q_OBJECT
public:
    using FixedRatePortFactory::FixedRatePortFactory;

protected:
    SerialPortUnit *makeUnit(const QString &portName, int baudRate) override;
    int unitBaudRate(const SerialPortUnit *unit) const override;
    bool canOpenDevice(const QString &portName) override;
};

} // namespace loader_tool
