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
    m_lifeline.cut();
    QList<QPointer<QObject>> units;
    {
        QMutexLocker locker(&m_mutex);
        for (const QPointer<QObject>& unit : qAsConst(m_units)) {
            if (unit)
                units.append(unit);
        }
        m_units.clear();
    }
    // Released outside the lock: a release announces the loss.
    for (const QPointer<QObject>& unit : qAsConst(units)) {
        if (auto* usb = qobject_cast<UsbPortUnit*>(unit.data()))
            usb->release();
    }
    QMutexLocker locker(&m_mutex);
    for (UsbDeviceHandle* handle : qAsConst(m_handles))
        m_backend->close(handle);
    m_handles.clear();
}

UsbBackend* UsbFactory::backend() const
{
    return m_backend;
}

SerialPortUnit* UsbFactory::createPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (!m_handles.contains(portName) || m_units.value(portName))
        return nullptr;
    UsbPortUnit* unit = createUnitUnlocked(portName, m_handles.value(portName));
    if (!unit)
        return nullptr;
    connect(unit, &QObject::destroyed, unit,
            m_lifeline.bind([](UsbFactory* factory, QObject* object) { factory->onDestroyedUsbPortUnit(object); }),
            Qt::DirectConnection);
    m_units.insert(portName, QPointer<QObject>(unit));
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
    for (auto it = m_units.begin(); it != m_units.end();) {
        if (it.value().isNull() || it.value().data() == object) {
            UsbDeviceHandle* handle = m_handles.value(it.key());
            UsbDeviceInfo info;
            if (handle && UsbEnumerator::getDeviceDescriptor(m_backend, handle, info) >= 0)
                UsbEnumerator::releaseInterfaces(m_backend, handle, info);
            it = m_units.erase(it);
        } else {
            ++it;
        }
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
        if (m_units.value(it.key())) {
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
    QStringList names;
    for (auto it = m_units.constBegin(); it != m_units.constEnd(); ++it) {
        if (it.value())
            names << it.key();
    }
    return names;
}
