#pragma once

#include "foundation/lifeline.h"
#include "link/ports/guardedunit.h"
#include "link/ports/portfactory.h"

#include <QMap>
#include <QMutex>

class ComPortUnit;

// Creates COM units by port name, refuses a name that already has a unit and can fix the
// baud rate of every unit it creates (the updater and the settings tool use 115200).
class ComPortFactory : public PortFactory
{
    Q_OBJECT
public:
    explicit ComPortFactory(QObject* parent = nullptr);
    ~ComPortFactory() override;

    // Every unit created afterwards gets this rate before it opens.
    void setBaudRate(int baud);
    // The rate of the live unit created under portName; 0 when there is none.
    int baudRate(const QString& portName);
    // Busy when the factory holds a unit of that name, the name names no device, or the
    // device cannot be opened now.
    bool isPortBusy(const QString& portName);
    // Units of this factory log nothing when their device cannot be opened (the updater).
    void setLogOpenErrors(bool log);

    SerialPortUnit* createPort(const QString& portName) override;

public slots:
    void portDestroyed(QObject* object);

private:
    // Units end in their own threads and tell the factory through it.
    Lifeline<ComPortFactory> m_lifeline{this};
    QMap<QString, GuardedUnit<ComPortUnit>> m_units;
    QMutex m_mutex;
    QAtomicInt m_baudRate{0};
    QAtomicInt m_hasBaudRate{0};
    QAtomicInt m_logOpenErrors{1};
};
