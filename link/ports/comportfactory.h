#pragma once

#include "link/ports/fixedrateportfactory.h"

#include <QAtomicInt>

// Creates the board's COM units (serial devices) by port name.
class ComPortFactory : public FixedRatePortFactory
{
    Q_OBJECT
public:
    explicit ComPortFactory(QObject* parent = nullptr);

    // Units of this factory log nothing when their device cannot be opened (the updater).
    void setLogOpenErrors(bool log);

protected:
    SerialPortUnit* makeUnit(const QString& portName, int baudRate) override;
    int unitBaudRate(const SerialPortUnit* unit) const override;
    bool canOpenDevice(const QString& portName) override;

private:
    QAtomicInt m_logOpenErrors{1};
};
