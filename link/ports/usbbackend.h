#pragma once

#include <QString>
#include <QVector>

// Opaque objects of a USB backend: the library context, a device of its device list and an
// open device handle. Only the backend that made them looks inside.
struct UsbContext;
struct UsbDevice;
struct UsbDeviceHandle;

struct UsbDeviceDescriptor
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint8 manufacturerIndex = 0;
    quint8 productIndex = 0;
    quint8 serialNumberIndex = 0;
};

struct UsbEndpointDescriptor
{
    quint8 address = 0;    // bit 7 set: IN
    quint8 attributes = 0; // bits 0..1: transfer type (0 control, 1 isochronous, 2 bulk, 3 interrupt)
    quint16 maxPacketSize = 0;
};

// One configuration: its interfaces, each with its alternate settings, each with its endpoints.
struct UsbConfigDescriptor
{
    quint8 interfaceCount = 0;
    QVector<QVector<QVector<UsbEndpointDescriptor>>> interfaces;
};

// The USB calls the port layer makes, one for one as libusb-1.0 offers them, so that the adapter
// code can run on a simulated adapter in tests. Results are libusb's: 0 or a count on success,
// a negative error code otherwise. system() is the process's libusb backend.
class UsbBackend
{
public:
    enum Error {
        Success = 0,
        ErrorIo = -1,
        ErrorInvalidParam = -2,
        ErrorAccess = -3,
        ErrorNoDevice = -4,
        ErrorNotFound = -5,
        ErrorBusy = -6,
        ErrorTimeout = -7,
        ErrorOverflow = -8,
        ErrorPipe = -9,
        ErrorInterrupted = -10,
        ErrorNoMem = -11,
        ErrorNotSupported = -12,
        ErrorOther = -99
    };
    static constexpr quint8 TRANSFER_TYPE_MASK = 0x03;
    static constexpr quint8 TRANSFER_TYPE_CONTROL = 0;
    static constexpr quint8 ENDPOINT_DIR_IN = 0x80;

    static UsbBackend* system();

    virtual ~UsbBackend() = default;

    virtual int init(UsbContext** context) = 0;
    virtual void setDebug(UsbContext* context, int level) = 0;
    virtual void exit(UsbContext* context) = 0;

    // The devices now attached, each referenced; a count, or an error.
    virtual int getDeviceList(UsbContext* context, QVector<UsbDevice*>& devices) = 0;
    // Unreferences the devices of a list and empties it.
    virtual void freeDeviceList(QVector<UsbDevice*>& devices) = 0;
    // The device of a handle; the same object for every handle of one device.
    virtual UsbDevice* getDevice(UsbDeviceHandle* handle) = 0;
    virtual int getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) = 0;
    // Reads a configuration descriptor into a value and frees the library's copy.
    virtual int getConfigDescriptor(UsbDevice* device, quint8 index, UsbConfigDescriptor& config) = 0;

    virtual int open(UsbDevice* device, UsbDeviceHandle** handle) = 0;
    virtual void close(UsbDeviceHandle* handle) = 0;

    virtual int kernelDriverActive(UsbDeviceHandle* handle, int interfaceNumber) = 0;
    virtual int detachKernelDriver(UsbDeviceHandle* handle, int interfaceNumber) = 0;
    virtual int claimInterface(UsbDeviceHandle* handle, int interfaceNumber) = 0;
    virtual int releaseInterface(UsbDeviceHandle* handle, int interfaceNumber) = 0;

    virtual int controlTransfer(UsbDeviceHandle* handle, quint8 requestType, quint8 request, quint16 value,
                                quint16 index, unsigned char* data, quint16 length, unsigned int timeoutMs) = 0;
    virtual int interruptTransfer(UsbDeviceHandle* handle, quint8 endpoint, unsigned char* data, int length,
                                  int* transferred, unsigned int timeoutMs) = 0;

    virtual QString errorName(int error) = 0;
    virtual QString strError(int error) = 0;
};
