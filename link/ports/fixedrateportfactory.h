#pragma once

#include "foundation/lifeline.h"
#include "link/ports/guardedunit.h"
#include "link/ports/portfactory.h"

#include <QMap>
#include <QMutex>

// Creates the serial units of one kind by full port name: at most one live unit per name, each
// opened at one fixed baud rate once one is set (the updater and the settings tool use 115200).
// A port is busy while it has a live unit here or when a trial open of its device fails. The
// factory's mutex guards its units and covers the busy test.
class FixedRatePortFactory : public PortFactory
{
    Q_OBJECT
public:
    explicit FixedRatePortFactory(QObject *parent = nullptr);
    // Live units are released.
    ~FixedRatePortFactory() override;

    // Every unit created afterwards opens at this rate.
    void setBaudRate(int rate);
    // The rate of the live unit created under portName; 0 when there is none.
    int baudRate(const QString &portName);
    bool isPortBusy(const QString &portName);

    // Null for a name that already has a live unit, or when the new unit does not open.
    SerialPortUnit *createPort(const QString &portName) override;

protected:
    // A new closed unit for the name in synchronous mode, at baudRate unless it is 0.
    virtual SerialPortUnit *makeUnit(const QString &portName, int baudRate) = 0;
    virtual int unitBaudRate(const SerialPortUnit *unit) const = 0;
    // Whether the device of the name opens now; it is closed again at once.
    virtual bool canOpenDevice(const QString &portName) = 0;

private:
    void portDestroyed(QObject *object);

    // Units end in their own threads and tell the factory through it.
    Lifeline<FixedRatePortFactory> m_lifeline {this};
    QMutex m_mutex;
    QMap<QString, GuardedUnit<SerialPortUnit>> m_units;
    int m_baudRate = 0;
};
