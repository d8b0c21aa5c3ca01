#pragma once

#include "link/ports/portfactory.h"

// A factory of serial units that can open every unit it creates at one fixed baud rate.
class FixedRatePortFactory : public PortFactory
{
    Q_OBJECT
public:
    using PortFactory::PortFactory;

    // Every unit created afterwards opens at this rate.
    virtual void setBaudRate(int rate) = 0;
    // The rate of the live unit created under portName; 0 when there is none.
    virtual int baudRate(const QString &portName) = 0;
};
