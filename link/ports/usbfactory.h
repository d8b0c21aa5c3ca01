#pragma once

#include "foundation/lifeline.h"
#include "link/ports/portfactory.h"
#include "link/ports/usbbackend.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>

class UsbPortUnit;

// Keeps the handles of the USB adapters the enumerator listed, under the names it gave them,
// and creates units on them. A USB port can be captured only under a name of the latest listing.
// Every handle in the table is closed by the factory sooner or later.
class UsbFactory : public PortFactory
{
    Q_OBJECT
public:
    // Names and handles of one listing, in the order the enumerator found them.
    using Listing = QList<QPair<QString, UsbDeviceHandle*>>;

    explicit UsbFactory(QObject* parent = nullptr, UsbBackend* backend = UsbBackend::system());
    ~UsbFactory() override;

    UsbBackend* backend() const;

    // A unit for a listed name without one; null otherwise.
    SerialPortUnit* createPort(const QString& portName) override;
    // An open unit on the handle, with the adapter's interfaces claimed; not kept in the units
    // table (the enumerator's temporary units). Null when it does not open.
    UsbPortUnit* createUnit(const QString& portName, UsbDeviceHandle* handle);

    // Enters the pair unless the name is already kept.
    void registerHandle(const QString& portName, UsbDeviceHandle* handle);
    // The name under which a handle of the same device is kept; empty when none.
    QString portNameOfHandle(UsbDeviceHandle* handle);
    // Takes a fresh listing: drops (and closes) the handles of names without a unit, keeps the
    // handles of captured ports, enters the listed names; closes the listing's handles it did not
    // keep, so that no handle is left open without an owner.
    void updateHandles(const Listing& listing);
    // Names with a kept handle, and names with a live unit (for diagnostics and tests).
    QStringList handleNames();
    QStringList unitNames();

public slots:
    void claimUsbHandle(QString portName);
    // A unit of the table ends (its ending(), in its own thread, while it is still whole): forgotten,
    // and the adapter's interfaces released.
    void onDestroyedUsbPortUnit(QObject* object);

private:
    UsbPortUnit* createUnitUnlocked(const QString& portName, UsbDeviceHandle* handle);
    void claimHandleUnlocked(UsbDeviceHandle* handle);

    // Units end in their own threads and tell the factory through it.
    Lifeline<UsbFactory> m_lifeline{this};
    UsbBackend* const m_backend;
    QMutex m_mutex;
    // Live units: each leaves the table at its ending().
    QMap<QString, UsbPortUnit*> m_units;
    QMap<QString, UsbDeviceHandle*> m_handles;
};
