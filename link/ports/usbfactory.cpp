#include "link/ports/usbfactory.h"

#include "link/ports/usbenumerator.h"
#include "link/ports/usbportunit.h"

#include <QMutexLocker>
#include <QSet>

UsbFactory::UsbFactory(QObject* parent, UsbBackend* backend)
    : PortFactory(parent)
    , m_backend(backend)
{
}

UsbFactory::~UsbFactory()
{
    {
        // A unit that is ending waits in ending() for this lock, so every unit in the table is whole;
        // each gives up its handle before the handles close.
        QMutexLocker locker(&m_mutex);
        for (UsbPortUnit* unit : qAsConst(m_units))
            unit->release();
        m_units.clear();
        for (UsbDeviceHandle* handle : qAsConst(m_handles))
            m_backend->close(handle);
        m_handles.clear();
    }
    m_lifeline.cut();
}

UsbBackend* UsbFactory::backend() const
{
    return m_backend;
}

SerialPortUnit* UsbFactory::createPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (!m_handles.contains(portName) || m_units.contains(portName))
        return nullptr;
    UsbPortUnit* unit = createUnitUnlocked(portName, m_handles.value(portName));
    if (!unit)
        return nullptr;
    connect(unit, &UsbPortUnit::ending, unit,
            m_lifeline.bind([unit](UsbFactory* factory) { factory->onDestroyedUsbPortUnit(unit); }), Qt::DirectConnection);
    m_units.insert(portName, unit);
    return unit;
}

UsbPortUnit* UsbFactory::createUnit(const QString& portName, UsbDeviceHandle* handle)
{
    QMutexLocker locker(&m_mutex);
    return createUnitUnlocked(portName, handle);
}

UsbPortUnit* UsbFactory::createUnitUnlocked(const QString& portName, UsbDeviceHandle* handle)
{
    // The unit's own handle, claimed before the unit opens, so that its first transfer finds
    // the interfaces ready (also for a second adapter listed under a name already kept).
    claimHandleUnlocked(handle);
    return openOrDiscard(new UsbPortUnit(portName, handle, true, nullptr, m_backend));
}

void UsbFactory::claimHandleUnlocked(UsbDeviceHandle* handle)
{
    if (!handle)
        return;
    UsbDeviceInfo info;
    if (UsbEnumerator::getDeviceDescriptor(m_backend, handle, info) >= 0)
        UsbEnumerator::claimInterfaces(m_backend, handle, info);
}

void UsbFactory::claimUsbHandle(QString portName)
{
    QMutexLocker locker(&m_mutex);
    claimHandleUnlocked(m_handles.value(portName));
}

void UsbFactory::onDestroyedUsbPortUnit(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_units.begin(); it != m_units.end(); ++it) {
        if (it.value() != object)
            continue;
        UsbDeviceHandle* handle = m_handles.value(it.key());
        UsbDeviceInfo info;
        if (handle && UsbEnumerator::getDeviceDescriptor(m_backend, handle, info) >= 0)
            UsbEnumerator::releaseInterfaces(m_backend, handle, info);
        m_units.erase(it);
        return;
    }
}

void UsbFactory::registerHandle(const QString& portName, UsbDeviceHandle* handle)
{
    QMutexLocker locker(&m_mutex);
    if (!m_handles.contains(portName))
        m_handles.insert(portName, handle);
}

QString UsbFactory::portNameOfHandle(UsbDeviceHandle* handle)
{
    if (!handle)
        return QString();
    UsbDevice* const device = m_backend->getDevice(handle);
    QMutexLocker locker(&m_mutex);
    for (auto it = m_handles.constBegin(); it != m_handles.constEnd(); ++it) {
        if (m_backend->getDevice(it.value()) == device)
            return it.key();
    }
    return QString();
}

void UsbFactory::updateHandles(const Listing& listing)
{
    QMutexLocker locker(&m_mutex);
    QSet<UsbDeviceHandle*> listed;
    for (const auto& pair : listing)
        listed.insert(pair.second);
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (m_units.contains(it.key())) {
            ++it;
            continue;
        }
        if (!listed.contains(it.value()))
            m_backend->close(it.value());
        it = m_handles.erase(it);
    }
    for (const auto& pair : listing) {
        if (!m_handles.contains(pair.first))
            m_handles.insert(pair.first, pair.second);
    }
    // A listed handle that was not kept (its name belongs to a captured port that keeps its own
    // handle) would have no owner: close it, unless it is the kept one.
    QSet<UsbDeviceHandle*> kept;
    for (UsbDeviceHandle* handle : qAsConst(m_handles))
        kept.insert(handle);
    QSet<UsbDeviceHandle*> closed;
    for (const auto& pair : listing) {
        if (!kept.contains(pair.second) && !closed.contains(pair.second)) {
            m_backend->close(pair.second);
            closed.insert(pair.second);
        }
    }
}

QStringList UsbFactory::handleNames()
{
    QMutexLocker locker(&m_mutex);
    return m_handles.keys();
}

QStringList UsbFactory::unitNames()
{
    QMutexLocker locker(&m_mutex);
    return m_units.keys();
}
