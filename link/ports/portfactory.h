#pragma once

#include <QObject>
#include <QString>

class SerialPortUnit;

// Creates the port units of one kind by full port name. Units are created in synchronous mode,
// without parent, and opened at once; a unit that does not open is discarded.
class PortFactory : public QObject
{
    Q_OBJECT
public:
    explicit PortFactory(QObject* parent = nullptr);
    ~PortFactory() override;

    // The new open unit, or null when the factory refuses.
    virtual SerialPortUnit* createPort(const QString& portName) = 0;

protected:
    // The new unit once it opened; one that does not open is discarded (null).
    template <typename Unit>
    static Unit* openOrDiscard(Unit* unit)
    {
        if (unit->open())
            return unit;
        unit->deleteLater();
        return nullptr;
    }
};
