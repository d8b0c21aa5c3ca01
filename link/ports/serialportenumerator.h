#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>

#include "foundation/lifeline.h"
#include "link/ports/guardedunit.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class PortFactory;
class SerialPortUnit;

// The port registry: one factory per port kind, the enumerators whose "available_ports"
// make up the list of available ports, and every unit handed out, by full port name.
// Lock order: the registry's mutex is taken before a factory's; factories never call back.
//
// There is no reference count: capturing a captured name returns the same unit to every
// caller, and one release() of the unit ends it for all; the registry forgets the name when
// the unit is destroyed.
class SerialPortEnumerator : public QObject
{
    Q_OBJECT
public:
    // The agent's registry, created without parent on the first call (in that thread).
    static SerialPortEnumerator* instance();
    // Schedules the agent's registry for deletion; a later instance() creates a new one.
    static void deleteInstance();

    // Not the singleton: the updater and the settings tool keep a registry of their own.
    explicit SerialPortEnumerator(QObject* parent = nullptr);
    ~SerialPortEnumerator() override;

    // Any object with a string-list property "available_ports"; listed in the order added.
    void addEnumerator(QObject* enumerator);
    // A second factory for a kind that already has one is ignored.
    void addFactory(const QString& kind, PortFactory* factory);

    // The open unit captured under portName (the same one again when already captured),
    // or null when the name names no port, its kind has no factory or the factory refuses.
    SerialPortUnit* capturePort(const QString& portName);
    // The unit captured under portName, or null.
    SerialPortUnit* portUnit(const QString& portName);
    // Whether portName is still entered: from its capture until its unit's end has been noted, so
    // also while the unit is being destroyed, when portUnit already gives null and capturePort too.
    bool holdsPort(const QString& portName);
    // Every enumerator's list, one after the other, in the order the enumerators were added.
    QStringList availablePorts();

public slots:
    void factoryDestroyed(QObject* object);
    void portUnitDestroyed(QObject* object);

private:
    // Units and factories end in their own threads and tell the registry through it.
    Lifeline<SerialPortEnumerator> m_lifeline{this};
    QMutex m_mutex;
    QMap<QString, GuardedUnit<SerialPortUnit>> m_units;
    QMap<QString, QPointer<PortFactory>> m_factories;
    QList<QPointer<QObject>> m_enumerators;

    static SerialPortEnumerator* s_instance;
    static QMutex s_instanceMutex;
};
