/*
 * Lists the allowed USB adapters as port names. availablePorts() opens each attached device whose
 * ids match the allowed list in the settings. It claims the device's interfaces only long enough
 * to read the product string, and keeps only products that contain ADAPTER_MODEL. For each new
 * adapter, a unit from the factory queries the serial number and address, and these go into the
 * display name. Every listed name goes back to the factory together with its handle.
 */
#include "link/ports/usbenumerator.h"

#include "foundation/isettings.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "link/ports/serialportunit.h"
#include "link/ports/usbfactory.h"
#include "link/ports/usbportunit.h"

#include <QSet>

namespace {
// Fixed query frames that are written unchanged; their replies are read by byte position in
// querySerialNumber() and queryAddress().
const QByteArray kSerialNumberQuery = QByteArray::fromHex("1B0000C0");
const QByteArray kAddressQuery = QByteArray::fromHex("1D0000C0");
constexpr int kQueryTimeoutMs = 500;
constexpr int kStringTimeoutMs = 1000;
// 255 is the largest length that the one-byte length field of a descriptor can state.
constexpr int kStringBufferSize = 255;

void logError(const QString& who, const QString& what)
{
    LogSystem::instance()->error(who, what);
}
} // namespace

UsbEnumerator::UsbEnumerator(ISettings* settings, QObject* parent)
    : UsbEnumerator(settings, UsbBackend::system(), parent)
{
}

UsbEnumerator::UsbEnumerator(ISettings* settings, UsbBackend* backend, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_backend(backend)
{
    UsbContext* context = nullptr;
    // On failure the enumerator stays without a context: hasContext() is false and
    // availablePorts() returns an empty list.
    if (m_backend->init(&context) < 0) {
        m_context = nullptr;
        return;
    }
    m_context = context;
    m_backend->setDebug(m_context, 3);
}

UsbEnumerator::~UsbEnumerator()
{
    if (m_context)
        m_backend->exit(m_context);
}

void UsbEnumerator::setFactory(UsbFactory* factory)
{
    // The old factory's connections to this enumerator are cut first, so its later destruction
    // cannot clear the new factory.
    if (factory == m_factory)
        return;
    if (m_factory)
        disconnect(m_factory.data(), nullptr, this, nullptr);
    m_factory = factory;
    if (factory)
        connect(factory, &QObject::destroyed, this, &UsbEnumerator::onDestroyedUsbFactory, Qt::DirectConnection);
}

bool UsbEnumerator::hasContext() const
{
    return m_context != nullptr;
}

void UsbEnumerator::onDestroyedUsbFactory()
{
    m_factory = nullptr;
}

bool UsbEnumerator::allowedVidPids(QList<UsbDeviceId>& list) const
{
    // Returns false, with the list untouched, when there are no settings or the stored text is
    // blank; availablePorts() ignores the result, and an empty list opens no device.
    if (!m_settings)
        return false;
    const QString text = SettingsGlobal::instance()
                             ->value(QLatin1String(ALLOWED_IDS_KEY), QLatin1String(ALLOWED_IDS_BRANCH),
                                     m_settings->settingsName())
                             .toString();
    if (text.trimmed().isEmpty())
        return false;
    parseUsbIds(text, list);
    return true;
}

int UsbEnumerator::getDeviceDescriptor(UsbBackend* backend, UsbDevice* device, UsbDeviceInfo& info)
{
    const QString who = QStringLiteral("UsbEnumerator::getDeviceDescriptor");
    UsbDeviceDescriptor descriptor;
    int result = backend->getDeviceDescriptor(device, descriptor);
    if (result < 0) {
        logError(who, QStringLiteral("Can not get USB device descriptor, error=") + backend->strError(result));
        return result;
    }
    // The device fields are copied before the configuration is read, so after a configuration
    // error info still holds the ids and string indexes.
    info.vendorId = descriptor.vendorId;
    info.productId = descriptor.productId;
    info.manufacturerIndex = descriptor.manufacturerIndex;
    info.productIndex = descriptor.productIndex;
    info.serialNumberIndex = descriptor.serialNumberIndex;

    UsbConfigDescriptor config;
    result = backend->getConfigDescriptor(device, 0, config);
    if (result < 0) {
        logError(who, QStringLiteral("Can not get USB device config descriptor, error=") + backend->strError(result));
        return result;
    }
    info.interfaceCount = config.interfaceCount;
    for (const auto& settings : qAsConst(config.interfaces)) {
        for (const auto& endpoints : settings) {
            for (const UsbEndpointDescriptor& endpoint : endpoints) {
                // Control endpoints are skipped. The first other endpoint with the IN bit set
                // becomes inEndpoint, and the first without it becomes outEndpoint. For example,
                // interrupt endpoints 0x81 then 0x02 give in 0x81 and out 0x02, and a later 0x83
                // is ignored.
                if ((endpoint.attributes & UsbBackend::TRANSFER_TYPE_MASK) != UsbBackend::TRANSFER_TYPE_CONTROL) {
                    if (endpoint.address & UsbBackend::ENDPOINT_DIR_IN) {
                        if (info.inEndpoint == 0)
                            info.inEndpoint = endpoint.address;
                    } else if (info.outEndpoint == 0) {
                        info.outEndpoint = endpoint.address;
                    }
                }
                // The last endpoint visited gives the report length.
                info.maxPacketSize = static_cast<qint16>(endpoint.maxPacketSize);
            }
        }
    }
    return result;
}

int UsbEnumerator::getDeviceDescriptor(UsbBackend* backend, UsbDeviceHandle* handle, UsbDeviceInfo& info)
{
    return getDeviceDescriptor(backend, backend->getDevice(handle), info);
}

int UsbEnumerator::claimInterfaces(UsbBackend* backend, UsbDeviceHandle* handle, const UsbDeviceInfo& info)
{
    // A device with no interfaces counts as a failure (-1), and nothing is claimed.
    if (info.interfaceCount == 0)
        return -1;
    for (int i = 0; i < info.interfaceCount; ++i) {
        // A bound kernel driver (result 1) is detached first; a failed detach is not checked and
        // shows up as the claim's error.
        if (backend->kernelDriverActive(handle, i) == 1)
            backend->detachKernelDriver(handle, i);
        const int result = backend->claimInterface(handle, i);
        if (result < 0) {
            // Only the interfaces already claimed are released: if the claim of interface 2 fails,
            // interfaces 0 and 1 are released and that claim's error is returned.
            for (int k = 0; k < i; ++k)
                backend->releaseInterface(handle, k);
            return result;
        }
    }
    return 0;
}

void UsbEnumerator::releaseInterfaces(UsbBackend* backend, UsbDeviceHandle* handle, const UsbDeviceInfo& info)
{
    for (int i = 0; i < info.interfaceCount; ++i)
        backend->releaseInterface(handle, i);
}

int UsbEnumerator::readStringDescriptor(UsbBackend* backend, UsbDeviceHandle* handle, int index, QString& text)
{
    // String index 0 means the device has no such string, so -2 is returned without any transfer.
    if (index == 0)
        return -2;
    unsigned char buffer[kStringBufferSize] = {};
    // The language list first (descriptor 0), then the string in the first language.
    int result = backend->controlTransfer(handle, 0x80, 6, 0x0300, 0, buffer, sizeof buffer, kStringTimeoutMs);
    if (result < 0)
        return result;
    // Fewer than 4 bytes means there is no language ID after the two-byte header.
    if (result < 4)
        return -1;
    // The first language ID, stored little-endian in bytes 2 and 3.
    const quint16 language = static_cast<quint16>(buffer[2] | (buffer[3] << 8));
    unsigned char answer[kStringBufferSize] = {};
    // A standard GET_DESCRIPTOR request for a string: the type 3 is in the value's high byte and
    // the index in its low byte, so index 2 sends 0x0302, with the language as the index field.
    result = backend->controlTransfer(handle, 0x80, 6, static_cast<quint16>(0x0300 + index), language, answer,
                                      sizeof answer, kStringTimeoutMs);
    if (result < 0)
        return result;
    const int declared = answer[0];
    // Byte 1 must be the string descriptor type 3, and the transfer must cover the length declared
    // in byte 0.
    if (answer[1] != 3 || result < declared)
        return -1;
    QString decoded;
    // Reads UTF-16LE code units from byte 2 up to the declared length. A declared length of 10
    // yields units at bytes 2, 4, 6 and 8, which is four characters; an odd last byte is dropped.
    for (int i = 2; i + 1 < declared; i += 2)
        decoded.append(QChar(static_cast<ushort>(answer[i] | (answer[i + 1] << 8))));
    text = decoded;
    return result;
}

QString UsbEnumerator::querySerialNumber(SerialPortUnit* unit)
{
    if (!unit || unit->write(kSerialNumberQuery) <= 0)
        return QString();
    const QByteArray reply = unit->read(0, kQueryTimeoutMs);
    // The reply needs at least 7 bytes; bytes 4 to 6 form a little-endian 24-bit number, so 0x39
    // 0x30 0x00 gives "12345".
    if (reply.size() <= 6)
        return QString();
    const quint32 number = static_cast<quint8>(reply.at(4)) | (static_cast<quint8>(reply.at(5)) << 8)
        | (static_cast<quint8>(reply.at(6)) << 16);
    return QString::number(number);
}

QString UsbEnumerator::queryAddress(SerialPortUnit* unit)
{
    if (!unit || unit->write(kAddressQuery) <= 0)
        return QString();
    const QByteArray reply = unit->read(0, kQueryTimeoutMs);
    // The reply needs at least 5 bytes; byte 4 is returned in decimal.
    if (reply.size() <= 4)
        return QString();
    return QString::number(static_cast<quint8>(reply.at(4)));
}

QString UsbEnumerator::portNameOf(const QString& product, const QString& serialNumber, const QString& address)
{
    QString name = QStringLiteral("USB\\") + product;
    // With neither value, the name is just the "USB\" prefix plus the product; otherwise the
    // values that are present follow in parentheses, each with its label.
    if (serialNumber.isEmpty() && address.isEmpty())
        return name;
    name += QStringLiteral(" (");
    if (!serialNumber.isEmpty())
        name += tr("С.Н.: ") + serialNumber;
    if (!address.isEmpty())
        name += tr(", адрес: ") + address;
    name += QLatin1Char(')');
    return name;
}

QStringList UsbEnumerator::availablePorts()
{
    const QString who = QStringLiteral("UsbEnumerator::getAvailablePorts");
    // Without a factory or a library context, nothing can be listed.
    if (!m_factory || !m_context)
        return QStringList();
    UsbFactory* const factory = m_factory.data();

    QVector<UsbDevice*> devices;
    const int count = m_backend->getDeviceList(m_context, devices);
    if (count < 0) {
        logError(who, QStringLiteral("An error occurred when getting list of USB devices, error=")
                          + m_backend->errorName(count));
        // The list is freed even when the call failed.
        m_backend->freeDeviceList(devices);
        return QStringList();
    }

    QList<UsbDeviceId> allowed;
    allowedVidPids(allowed);

    QList<UsbDeviceHandle*> handles;
    for (UsbDevice* device : qAsConst(devices)) {
        UsbDeviceInfo info;
        // Devices without a product string index are skipped, since no name could be built for
        // them.
        if (getDeviceDescriptor(m_backend, device, info) < 0 || info.productIndex == 0)
            continue;
        for (const UsbDeviceId& id : qAsConst(allowed)) {
            // An entry whose productId is -1 matches every product of its vendor.
            if (id.vendorId != info.vendorId || (id.productId != -1 && id.productId != info.productId))
                continue;
            // One handle per device, even when several entries allow it.
            UsbDeviceHandle* handle = nullptr;
            // A device that fails to open is left out without a log entry.
            if (m_backend->open(device, &handle) >= 0 && handle)
                handles.append(handle);
            break;
        }
    }
    m_backend->freeDeviceList(devices);

    UsbFactory::Listing listing;
    QSet<QString> names;
    for (int index = 0; index < handles.size(); ++index) {
        UsbDeviceHandle* const handle = handles.at(index);
        const QString known = factory->portNameOfHandle(handle);
        // A handle that the factory already names keeps that name and is listed without claiming
        // or querying the device again.
        if (!known.isEmpty()) {
            listing.append(qMakePair(known, handle));
            names.insert(known);
            continue;
        }
        UsbDeviceInfo info;
        if (getDeviceDescriptor(m_backend, handle, info) < 0 || info.productIndex == 0) {
            m_backend->close(handle);
            continue;
        }
        QString product;
        // The interfaces are held only while the product string is read, and are released right
        // after.
        const int claimed = claimInterfaces(m_backend, handle, info);
        int stringResult = -1;
        if (claimed >= 0) {
            stringResult = readStringDescriptor(m_backend, handle, info.productIndex, product);
            releaseInterfaces(m_backend, handle, info);
        }
        // Either failure closes the handle and leaves the device out.
        if (claimed < 0 || stringResult < 0) {
            logError(who, QStringLiteral("Can not claim USB-device, error=") + m_backend->strError(claimed));
            m_backend->close(handle);
            continue;
        }
        // Products whose string lacks ADAPTER_MODEL, in any letter case, are closed and left out.
        if (!product.contains(QString::fromUtf8(ADAPTER_MODEL), Qt::CaseInsensitive)) {
            m_backend->close(handle);
            continue;
        }
        QString name = QStringLiteral("USB\\") + product;
        // The handle is registered under the provisional name before createUnit() receives the
        // same name and handle; the display name built below is not registered.
        factory->registerHandle(name, handle);
        UsbPortUnit* unit = factory->createUnit(name, handle);
        if (unit) {
            const QString serialNumber = querySerialNumber(unit);
            const QString address = queryAddress(unit);
            unit->detachHandle(); // the handle may be closed next
            name = portNameOf(product, serialNumber, address);
        } else {
            logError(who, QStringLiteral("An error occurred when capturing USB-port, port_name=") + name);
        }
        // A repeated name gets the handle's index appended: a second adapter at index 1 with the
        // same name is listed as that name followed by " 1".
        if (names.contains(name))
            name += QLatin1Char(' ') + QString::number(index);
        listing.append(qMakePair(name, handle));
        names.insert(name);
    }
    // Every listed handle, known or new, goes back to the factory with its name; the returned
    // names keep the handle order.
    factory->updateHandles(listing);

    QStringList result;
    for (const auto& pair : qAsConst(listing))
        result << pair.first;
    return result;
}
