#pragma once

#include "link/ports/usbbackend.h"
#include "link/ports/usbdeviceinfo.h"

#include "foundation/stationset.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class ISettings;
class SerialPortUnit;
class UsbFactory;

// Finds the maker's USB adapters ("ТК4-2ЛС" in the product string) among the devices whose
// vendor and product ids the setting "allowed-usb-vids-pids" allows, names each
// "USB\<product> (С.Н.: <serial>, адрес: <address>)" from what the adapter reports about itself,
// and hands the open handles to the USB factory. Owns the backend's context.
class UsbEnumerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    static constexpr const char* ALLOWED_IDS_KEY = "allowed-usb-vids-pids";
    static constexpr const char* ALLOWED_IDS_BRANCH = "configuration";
    static constexpr const char* ADAPTER_MODEL = "ТК4-2ЛС";

    UsbEnumerator(ISettings* settings, QObject* parent = nullptr);
    UsbEnumerator(ISettings* settings, UsbBackend* backend, QObject* parent = nullptr);
    ~UsbEnumerator() override;

    void setFactory(UsbFactory* factory);
    bool hasContext() const;

    QStringList availablePorts();
    // The allow-list from the settings; false without settings or with an empty value.
    bool allowedVidPids(QList<UsbDeviceId>& list) const;

    static int getDeviceDescriptor(UsbBackend* backend, UsbDevice* device, UsbDeviceInfo& info);
    static int getDeviceDescriptor(UsbBackend* backend, UsbDeviceHandle* handle, UsbDeviceInfo& info);
    static int claimInterfaces(UsbBackend* backend, UsbDeviceHandle* handle, const UsbDeviceInfo& info);
    static void releaseInterfaces(UsbBackend* backend, UsbDeviceHandle* handle, const UsbDeviceInfo& info);
    static int readStringDescriptor(UsbBackend* backend, UsbDeviceHandle* handle, int index, QString& text);

    // The adapter's answers through an open unit; empty without a usable answer.
    QString querySerialNumber(SerialPortUnit* unit);
    QString queryAddress(SerialPortUnit* unit);

    // The port name of an adapter: "USB\" + product, then the parenthesised serial number
    // and address when the adapter told either.
    static QString portNameOf(const QString& product, const QString& serialNumber, const QString& address);

private slots:
    void onDestroyedUsbFactory();

private:
    ISettings* m_settings = nullptr;
    UsbBackend* const m_backend;
    QPointer<UsbFactory> m_factory;
    UsbContext* m_context = nullptr;
};
