/*
 * Maps the program's opaque USB types and calls one-to-one onto libusb. Each function casts the
 * handles back to libusb's own types, calls the matching libusb function and returns its result
 * code unchanged. Descriptors are copied into plain Qt containers so that callers never touch
 * libusb structures. system() hands out one shared instance.
 */
#include "link/ports/libusbbackend.h"

#include <libusb.h>

// These checks let negative libusb results be compared directly with UsbBackend's error values,
// with no translation.
static_assert(int(UsbBackend::ErrorNoDevice) == int(LIBUSB_ERROR_NO_DEVICE), "error codes are libusb's");
static_assert(int(UsbBackend::ErrorTimeout) == int(LIBUSB_ERROR_TIMEOUT), "error codes are libusb's");
static_assert(int(UsbBackend::ErrorOther) == int(LIBUSB_ERROR_OTHER), "error codes are libusb's");

namespace {
// UsbContext, UsbDevice and UsbDeviceHandle are never dereferenced; they are libusb's pointers
// under another type.
libusb_context* ctx(UsbContext* context)
{
    return reinterpret_cast<libusb_context*>(context);
}
libusb_device* dev(UsbDevice* device)
{
    return reinterpret_cast<libusb_device*>(device);
}
libusb_device_handle* hdl(UsbDeviceHandle* handle)
{
    return reinterpret_cast<libusb_device_handle*>(handle);
}
} // namespace

UsbBackend* UsbBackend::system()
{
    // The instance is a function-local static: built on first use, with thread-safe
    // initialisation, and living until program exit.
    static LibUsbBackend backend;
    return &backend;
}

int LibUsbBackend::init(UsbContext** context)
{
    libusb_context* created = nullptr;
    // The context is written back whatever the result, so the caller must check the return code
    // before using it.
    const int result = libusb_init(&created);
    *context = reinterpret_cast<UsbContext*>(created);
    return result;
}

void LibUsbBackend::setDebug(UsbContext* context, int level)
{
    // The library's replacement of its old debug-level call.
    libusb_set_option(ctx(context), LIBUSB_OPTION_LOG_LEVEL, level);
}

void LibUsbBackend::exit(UsbContext* context)
{
    libusb_exit(ctx(context));
}

int LibUsbBackend::getDeviceList(UsbContext* context, QVector<UsbDevice*>& devices)
{
    libusb_device** list = nullptr;
    // A negative count is a libusb error code and leaves the caller's vector untouched.
    const ssize_t count = libusb_get_device_list(ctx(context), &list);
    if (count < 0)
        return static_cast<int>(count);
    devices.clear();
    for (ssize_t i = 0; i < count; ++i)
        devices.append(reinterpret_cast<UsbDevice*>(list[i]));
    // The references stay with the devices; freeDeviceList() gives them back.
    libusb_free_device_list(list, 0);
    return static_cast<int>(count);
}

void LibUsbBackend::freeDeviceList(QVector<UsbDevice*>& devices)
{
    // Each device listed by getDeviceList() must go through here once, or its reference is never
    // dropped.
    for (UsbDevice* device : qAsConst(devices))
        libusb_unref_device(dev(device));
    devices.clear();
}

UsbDevice* LibUsbBackend::getDevice(UsbDeviceHandle* handle)
{
    // libusb returns the device without taking a new reference, so the result must not go to
    // freeDeviceList().
    return reinterpret_cast<UsbDevice*>(libusb_get_device(hdl(handle)));
}

int LibUsbBackend::getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor)
{
    libusb_device_descriptor raw {};
    // The result is 0 on success, and only five descriptor fields are copied.
    const int result = libusb_get_device_descriptor(dev(device), &raw);
    if (result < 0)
        return result;
    descriptor.vendorId = raw.idVendor;
    descriptor.productId = raw.idProduct;
    descriptor.manufacturerIndex = raw.iManufacturer;
    descriptor.productIndex = raw.iProduct;
    descriptor.serialNumberIndex = raw.iSerialNumber;
    return result;
}

int LibUsbBackend::getConfigDescriptor(UsbDevice* device, quint8 index, UsbConfigDescriptor& config)
{
    libusb_config_descriptor* raw = nullptr;
    const int result = libusb_get_config_descriptor(dev(device), index, &raw);
    if (result < 0)
        return result;
    // The result nests as interface, then alternate setting, then endpoint. For example, a device
    // whose first interface has one setting with two endpoints gives interfaces[0][0].size() == 2.
    config.interfaceCount = raw->bNumInterfaces;
    config.interfaces.clear();
    for (int i = 0; i < raw->bNumInterfaces; ++i) {
        const libusb_interface& interface = raw->interface[i];
        QVector<QVector<UsbEndpointDescriptor>> settings;
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            QVector<UsbEndpointDescriptor> endpoints;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                endpoints.append({endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
            }
            settings.append(endpoints);
        }
        config.interfaces.append(settings);
    }
    // libusb allocated the raw descriptor, so it is freed here once it has been copied.
    libusb_free_config_descriptor(raw);
    return result;
}

int LibUsbBackend::open(UsbDevice* device, UsbDeviceHandle** handle)
{
    libusb_device_handle* opened = nullptr;
    const int result = libusb_open(dev(device), &opened);
    *handle = reinterpret_cast<UsbDeviceHandle*>(opened);
    return result;
}

void LibUsbBackend::close(UsbDeviceHandle* handle)
{
    libusb_close(hdl(handle));
}

int LibUsbBackend::kernelDriverActive(UsbDeviceHandle* handle, int interfaceNumber)
{
    // Per libusb, 1 means a kernel driver is bound, 0 none, and a negative value an error.
    return libusb_kernel_driver_active(hdl(handle), interfaceNumber);
}

int LibUsbBackend::detachKernelDriver(UsbDeviceHandle* handle, int interfaceNumber)
{
    return libusb_detach_kernel_driver(hdl(handle), interfaceNumber);
}

int LibUsbBackend::claimInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    return libusb_claim_interface(hdl(handle), interfaceNumber);
}

int LibUsbBackend::releaseInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    return libusb_release_interface(hdl(handle), interfaceNumber);
}

int LibUsbBackend::controlTransfer(UsbDeviceHandle* handle, quint8 requestType, quint8 request, quint16 value,
                                   quint16 index, unsigned char* data, quint16 length, unsigned int timeoutMs)
{
    // On success this gives the number of bytes moved; otherwise a negative libusb error.
    return libusb_control_transfer(hdl(handle), requestType, request, value, index, data, length, timeoutMs);
}

int LibUsbBackend::interruptTransfer(UsbDeviceHandle* handle, quint8 endpoint, unsigned char* data, int length,
                                     int* transferred, unsigned int timeoutMs)
{
    // The count actually moved is written to transferred, even when the result is a timeout.
    return libusb_interrupt_transfer(hdl(handle), endpoint, data, length, transferred, timeoutMs);
}

QString LibUsbBackend::errorName(int error)
{
    // errorName() gives the error constant's name; strError() gives libusb's descriptive text.
    return QString::fromUtf8(libusb_error_name(error));
}

QString LibUsbBackend::strError(int error)
{
    return QString::fromUtf8(libusb_strerror(error));
}
