/*
 * Declares the UsbBackend that the port layer uses outside tests. It overrides every pure virtual
 * of that interface with the same signature, so its results follow the interface's rule: zero or a
 * count on success, a negative Error value otherwise.
 */
#pragma once

#include "link/ports/usbbackend.h"

// The USB backend on libusb-1.0. Stateless: every call goes straight to the library.
class LibUsbBackend : public UsbBackend
{
public:
    // When this fails, UsbEnumerator keeps no context and never calls exit() for it.
    int init(UsbContext** context) override;
    void setDebug(UsbContext* context, int level) override;
    void exit(UsbContext* context) override;
    // UsbEnumerator follows every call with freeDeviceList(), even after a negative count.
    int getDeviceList(UsbContext* context, QVector<UsbDevice*>& devices) override;
    void freeDeviceList(QVector<UsbDevice*>& devices) override;
    UsbDevice* getDevice(UsbDeviceHandle* handle) override;
    int getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) override;
    int getConfigDescriptor(UsbDevice* device, quint8 index, UsbConfigDescriptor& config) override;
    int open(UsbDevice* device, UsbDeviceHandle** handle) override;
    void close(UsbDeviceHandle* handle) override;
    int kernelDriverActive(UsbDeviceHandle* handle, int interfaceNumber) override;
    int detachKernelDriver(UsbDeviceHandle* handle, int interfaceNumber) override;
    int claimInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int releaseInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int controlTransfer(UsbDeviceHandle* handle, quint8 requestType, quint8 request, quint16 value, quint16 index,
                        unsigned char* data, quint16 length, unsigned int timeoutMs) override;
    int interruptTransfer(UsbDeviceHandle* handle, quint8 endpoint, unsigned char* data, int length, int* transferred,
                          unsigned int timeoutMs) override;
    QString errorName(int error) override;
    QString strError(int error) override;
};
