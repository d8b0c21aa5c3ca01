/*
 * capturePort() returns the unit already entered under the exact full name, or asks the factory of
 * the name's kind for a new one and enters it. The destruction of factories and units reaches
 * factoryDestroyed() and portUnitDestroyed() through lifeline-bound lambdas on direct connections,
 * so the entry is dropped in the thread where the object dies. One mutex guards the three
 * containers; the singleton has a mutex of its own.
 */
#include "link/ports/serialportenumerator.h"

#include "link/ports/portfactory.h"
#include "link/ports/portname.h"
#include "link/ports/serialportunit.h"

#include <QMutexLocker>
#include <QVariant>

SerialPortEnumerator* SerialPortEnumerator::s_instance = nullptr;
QMutex SerialPortEnumerator::s_instanceMutex;

SerialPortEnumerator* SerialPortEnumerator::instance()
{
    // The lock makes concurrent first calls build a single registry.
    QMutexLocker locker(&s_instanceMutex);
    if (!s_instance)
        s_instance = new SerialPortEnumerator;
    return s_instance;
}

void SerialPortEnumerator::deleteInstance()
{
    QMutexLocker locker(&s_instanceMutex);
    if (s_instance) {
        s_instance->deleteLater();
        // Cleared at once, so instance() can build a new registry while the old one still waits
        // for deletion in its thread.
        s_instance = nullptr;
    }
}

SerialPortEnumerator::SerialPortEnumerator(QObject* parent)
    : QObject(parent)
{
}

SerialPortEnumerator::~SerialPortEnumerator()
{
    {
        QMutexLocker locker(&m_mutex);
        m_factories.clear();
        for (const GuardedUnit<SerialPortUnit>& entry : qAsConst(m_units))
            entry.releaseLater();
        m_units.clear();
    }
    m_lifeline.cut();
}

void SerialPortEnumerator::addEnumerator(QObject* enumerator)
{
    if (!enumerator)
        return;
    QMutexLocker locker(&m_mutex);
    m_enumerators.append(QPointer<QObject>(enumerator));
}

void SerialPortEnumerator::addFactory(const QString& kind, PortFactory* factory)
{
    if (!factory)
        return;
    QMutexLocker locker(&m_mutex);
    // A kind whose factory was destroyed keeps an entry with a null guard, so a new factory
    // replaces it; only a live factory blocks the insert.
    if (m_factories.contains(kind) && m_factories.value(kind))
        return;
    m_factories.insert(kind, QPointer<PortFactory>(factory));
    connect(factory, &QObject::destroyed, factory,
            m_lifeline.bind(
                [](SerialPortEnumerator* registry, QObject* object) { registry->factoryDestroyed(object); }),
            Qt::DirectConnection);
}

SerialPortUnit* SerialPortEnumerator::capturePort(const QString& portName)
{
    if (portName.isEmpty())
        return nullptr;
    QMutexLocker locker(&m_mutex);
    // The lookup uses the exact string, so a spelling with a doubled backslash is a separate entry
    // even though it splits like "COM\ttyS2".
    const auto found = m_units.constFind(portName);
    if (found != m_units.constEnd())
        return found.value().get();

    const QStringList pieces = PortName::split(portName);
    if (pieces.size() < 2)
        return nullptr;
    PortFactory* factory = m_factories.value(pieces.at(0)).data();
    if (!factory)
        return nullptr;

    // This runs while the registry's mutex is held; the header's lock order relies on factories
    // never calling back into the registry.
    SerialPortUnit* unit = factory->createPort(portName);
    if (!unit)
        return nullptr;
    m_units.insert(portName, GuardedUnit<SerialPortUnit>(unit));
    connect(unit, &QObject::destroyed, unit,
            m_lifeline.bind(
                [](SerialPortEnumerator* registry, QObject* object) { registry->portUnitDestroyed(object); }),
            Qt::DirectConnection);
    return unit;
}

SerialPortUnit* SerialPortEnumerator::portUnit(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    return m_units.value(portName).get();
}

bool SerialPortEnumerator::holdsPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    return m_units.contains(portName);
}

QStringList SerialPortEnumerator::availablePorts()
{
    QMutexLocker locker(&m_mutex);
    QStringList ports;
    for (auto it = m_enumerators.begin(); it != m_enumerators.end();) {
        // Enumerators that were already destroyed are erased during the walk.
        if (it->isNull()) {
            it = m_enumerators.erase(it);
            continue;
        }
        // An object without that property yields an invalid variant and adds nothing.
        ports += (*it)->property("available_ports").toStringList();
        ++it;
    }
    return ports;
}

void SerialPortEnumerator::factoryDestroyed(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_factories.begin(); it != m_factories.end();) {
        // Matching either the pointer or a null guard drops the destroyed factory even when its
        // guard has already been cleared.
        if (it.value().isNull() || it.value().data() == object)
            it = m_factories.erase(it);
        else
            ++it;
    }
}

void SerialPortEnumerator::portUnitDestroyed(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    dropEndedUnits(m_units, object);
}
