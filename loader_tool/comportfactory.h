#pragma once

#include "link/ports/guardedunit.h"
#include "link/ports/fixedrateportfactory.h"

#include <QMap>
#include <QMutex>

namespace loader_tool {

class ComPortUnit;

// Creates the tool's COM units by full port name ("com\COM3"), at a fixed baud rate once one is
// set; refuses a name that already has a live unit.
class ComPortFactory : public FixedRatePortFactory
{
    Q_OBJECT
public:
    explicit ComPortFactory(QObject *parent = nullptr);
    ~ComPortFactory() override;

    void setBaudRate(int rate) override;
    int baudRate(const QString &portName) override;
    // Busy when the factory holds a live unit of that name, the name has no address part, or a
    // trial exclusive open of the device fails.
    bool isPortBusy(const QString &portName);

    SerialPortUnit *createPort(const QString &portName) override;

public slots:
    void portDestroyed(QObject *object);

private:
    QMutex m_mutex;
    QMap<QString, GuardedUnit<ComPortUnit>> m_units;
    int m_baudRate = 0;
    bool m_hasBaudRate = false;
};

} // namespace loader_tool
