/*
 * Simulates the USB library for the link tests: tests add adapters and then unplug them, push
 * incoming reports, inject errors or attach a UDP station, while the code under test goes through
 * init, getDeviceList, open, claimInterface, controlTransfer and interruptTransfer. Each Device
 * and Handle pointer is passed out cast to the opaque UsbDevice and UsbDeviceHandle types and cast
 * back on the way in. All state is guarded by one mutex, and m_changed wakes blocked in transfers
 * whenever a test changes a device. Outgoing reports are recorded and may be answered into the in
 * queue or forwarded to the station, whose datagrams become in reports.
 */
#include "simulatedusbbackend.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

SimulatedUsbBackend::SimulatedUsbBackend() = default;

// Handles are freed only here, closed ones included, so deviceOf can still read a closed handle's
// open flag during the test.
SimulatedUsbBackend::~SimulatedUsbBackend()
{
    for (Device* device : qAsConst(m_devices)) {
        if (device->stationSocket >= 0)
            ::close(device->stationSocket);
        delete device;
    }
    qDeleteAll(m_handles);
}

int SimulatedUsbBackend::addAdapter(const Adapter& adapter)
{
    // The returned index is the adapter's position in m_devices (0 for the first, 1 for the next),
    // and every adapter argument of the test methods below must be such an index.
    QMutexLocker locker(&m_mutex);
    auto* device = new Device;
    device->index = m_devices.size();
    device->adapter = adapter;
    m_devices.append(device);
    return device->index;
}

void SimulatedUsbBackend::unplug(int adapter)
{
    // The device stays in the list so indexes stay valid; getDeviceList stops listing it, and the
    // wake lets a blocked interruptTransfer return ErrorNoDevice.
    QMutexLocker locker(&m_mutex);
    m_devices.at(adapter)->plugged = false;
    m_changed.wakeAll();
}

void SimulatedUsbBackend::injectReadErrors(int adapter, const QList<int>& errors)
{
    // Queued errors are consumed one per in transfer, ahead of any data.
    QMutexLocker locker(&m_mutex);
    m_devices.at(adapter)->readErrors += errors;
    m_changed.wakeAll();
}

void SimulatedUsbBackend::injectWriteErrors(int adapter, const QList<int>& errors)
{
    QMutexLocker locker(&m_mutex);
    m_devices.at(adapter)->writeErrors += errors;
    m_changed.wakeAll();
}

void SimulatedUsbBackend::pushReport(int adapter, const QByteArray& report, int transferred)
{
    QMutexLocker locker(&m_mutex);
    // A negative transferred means the report's full size; otherwise the reported count may differ
    // from the bytes, e.g. a 64-byte report pushed with 10 reports 10 transferred while copying up
    // to 64 bytes.
    m_devices.at(adapter)->inReports.append(qMakePair(report, transferred < 0 ? report.size() : transferred));
    m_changed.wakeAll();
}

bool SimulatedUsbBackend::attachStation(int adapter, const QString& host, quint16 port)
{
    QMutexLocker locker(&m_mutex);
    Device* device = m_devices.at(adapter);
    // The socket is non-blocking so reportFromStation can poll it while the mutex is held; binding
    // to loopback with port 0 lets the system pick the local port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    device->stationSocket = fd;
    device->station.sin_family = AF_INET;
    device->station.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &device->station.sin_addr);
    return true;
}

QList<QByteArray> SimulatedUsbBackend::outReports(int adapter) const
{
    QMutexLocker locker(&m_mutex);
    return m_devices.at(adapter)->outReports;
}

int SimulatedUsbBackend::openHandles(int adapter) const
{
    QMutexLocker locker(&m_mutex);
    return m_devices.at(adapter)->openHandles;
}

int SimulatedUsbBackend::claimedInterfaces(int adapter) const
{
    QMutexLocker locker(&m_mutex);
    return m_devices.at(adapter)->claimed.size();
}

void SimulatedUsbBackend::setInitFails(bool fails)
{
    QMutexLocker locker(&m_mutex);
    m_initFails = fails;
}

int SimulatedUsbBackend::exitCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_exitCount;
}

int SimulatedUsbBackend::init(UsbContext** context)
{
    QMutexLocker locker(&m_mutex);
    // setInitFails makes init fail with ErrorOther and a null context; otherwise the context is
    // just the address of m_context.
    if (m_initFails) {
        *context = nullptr;
        return ErrorOther;
    }
    *context = reinterpret_cast<UsbContext*>(&m_context);
    return 0;
}

void SimulatedUsbBackend::setDebug(UsbContext*, int)
{
}

void SimulatedUsbBackend::exit(UsbContext*)
{
    QMutexLocker locker(&m_mutex);
    // Only counted, so tests can read through exitCount how often the context was released.
    ++m_exitCount;
}

int SimulatedUsbBackend::getDeviceList(UsbContext*, QVector<UsbDevice*>& devices)
{
    QMutexLocker locker(&m_mutex);
    devices.clear();
    // Unplugged devices are left out; nothing is allocated, which is why freeDeviceList only
    // clears the vector.
    for (Device* device : qAsConst(m_devices)) {
        if (device->plugged)
            devices.append(reinterpret_cast<UsbDevice*>(device));
    }
    return devices.size();
}

void SimulatedUsbBackend::freeDeviceList(QVector<UsbDevice*>& devices)
{
    devices.clear();
}

SimulatedUsbBackend::Device* SimulatedUsbBackend::deviceOf(UsbDeviceHandle* handle) const
{
    auto* h = reinterpret_cast<Handle*>(handle);
    // Null for a null or already closed handle, which makes every call through a closed handle
    // fail with ErrorNoDevice; callers hold m_mutex.
    return h && h->open ? h->device : nullptr;
}

UsbDevice* SimulatedUsbBackend::getDevice(UsbDeviceHandle* handle)
{
    QMutexLocker locker(&m_mutex);
    auto* h = reinterpret_cast<Handle*>(handle);
    // Unlike deviceOf this ignores the open flag, so a closed handle still yields its device.
    return h ? reinterpret_cast<UsbDevice*>(h->device) : nullptr;
}

int SimulatedUsbBackend::getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor)
{
    QMutexLocker locker(&m_mutex);
    auto* d = reinterpret_cast<Device*>(device);
    if (!d)
        return ErrorInvalidParam;
    descriptor.vendorId = d->adapter.vendorId;
    descriptor.productId = d->adapter.productId;
    // The manufacturer string is always at index 1, the product at 2 only when it is non-empty,
    // and no serial-number string; stringDescriptor serves exactly these indexes.
    descriptor.manufacturerIndex = 1;
    descriptor.productIndex = d->adapter.product.isEmpty() ? 0 : 2;
    descriptor.serialNumberIndex = 0;
    return 0;
}

int SimulatedUsbBackend::getConfigDescriptor(UsbDevice* device, quint8 index, UsbConfigDescriptor& config)
{
    QMutexLocker locker(&m_mutex);
    auto* d = reinterpret_cast<Device*>(device);
    // Only configuration 0 exists.
    if (!d || index != 0)
        return ErrorNotFound;
    config.interfaceCount = d->adapter.interfaceCount;
    config.interfaces.clear();
    for (int i = 0; i < d->adapter.interfaceCount; ++i) {
        QVector<UsbEndpointDescriptor> endpoints;
        // Interface 0 gets the adapter's own endpoints or, when it lists none, an interrupt IN
        // endpoint 0x81 and an interrupt OUT endpoint 0x02 of packetSize; further interfaces have
        // no endpoints.
        if (i == 0 && !d->adapter.endpoints.isEmpty()) {
            endpoints = d->adapter.endpoints;
        } else if (i == 0) {
            endpoints.append({0x81, 0x03, d->adapter.packetSize});
            endpoints.append({0x02, 0x03, d->adapter.packetSize});
        }
        config.interfaces.append({endpoints});
    }
    return 0;
}

int SimulatedUsbBackend::open(UsbDevice* device, UsbDeviceHandle** handle)
{
    QMutexLocker locker(&m_mutex);
    auto* d = reinterpret_cast<Device*>(device);
    *handle = nullptr;
    if (!d->plugged)
        return ErrorNoDevice;
    if (d->adapter.openFails)
        return ErrorAccess;
    auto* h = new Handle;
    h->device = d;
    m_handles.append(h);
    ++d->openHandles;
    *handle = reinterpret_cast<UsbDeviceHandle*>(h);
    return 0;
}

void SimulatedUsbBackend::close(UsbDeviceHandle* handle)
{
    QMutexLocker locker(&m_mutex);
    auto* h = reinterpret_cast<Handle*>(handle);
    Q_ASSERT_X(h && h->open, "SimulatedUsbBackend::close", "handle closed twice");
    h->open = false;
    --h->device->openHandles;
    // Claims are kept per device, so closing any handle drops every claim on that device.
    h->device->claimed.clear();
}

int SimulatedUsbBackend::kernelDriverActive(UsbDeviceHandle* handle, int)
{
    QMutexLocker locker(&m_mutex);
    return deviceOf(handle) ? 0 : ErrorNoDevice;
}

int SimulatedUsbBackend::detachKernelDriver(UsbDeviceHandle* handle, int)
{
    QMutexLocker locker(&m_mutex);
    return deviceOf(handle) ? 0 : ErrorNoDevice;
}

int SimulatedUsbBackend::claimInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    QMutexLocker locker(&m_mutex);
    Device* d = deviceOf(handle);
    if (!d || !d->plugged)
        return ErrorNoDevice;
    if (d->adapter.claimFails)
        return ErrorBusy;
    // A set, so claiming the same interface twice counts once in claimedInterfaces.
    d->claimed.insert(interfaceNumber);
    return 0;
}

int SimulatedUsbBackend::releaseInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    QMutexLocker locker(&m_mutex);
    Device* d = deviceOf(handle);
    if (!d)
        return ErrorNoDevice;
    d->claimed.remove(interfaceNumber);
    return 0;
}

QByteArray SimulatedUsbBackend::stringDescriptor(const Device& device, int index) const
{
    QString text;
    if (index == 1)
        text = device.adapter.manufacturer;
    else if (index == 2)
        text = device.adapter.product;
    else
        return QByteArray();
    QByteArray descriptor;
    // Length byte, descriptor type 3, then each character as two bytes low byte first: "AB" gives
    // 06 03 41 00 42 00.
    descriptor.append(static_cast<char>(2 + 2 * text.size()));
    descriptor.append(static_cast<char>(3));
    for (const QChar c : text) {
        descriptor.append(static_cast<char>(c.unicode() & 0xFF));
        descriptor.append(static_cast<char>(c.unicode() >> 8));
    }
    return descriptor;
}

int SimulatedUsbBackend::controlTransfer(UsbDeviceHandle* handle, quint8 requestType, quint8 request, quint16 value,
                                         quint16 index, unsigned char* data, quint16 length, unsigned int)
{
    QMutexLocker locker(&m_mutex);
    Device* d = deviceOf(handle);
    if (!d || !d->plugged)
        return ErrorNoDevice;
    // Only a device-to-host standard GET_DESCRIPTOR for a string (descriptor type in the high byte
    // of value) is served; anything else stalls with ErrorPipe.
    if (requestType != 0x80 || request != 6 || (value & 0xFF00) != 0x0300)
        return ErrorPipe;
    QByteArray answer;
    // String index 0 gets a fixed answer; other indexes are answered only for language index
    // 0x0409, and an unknown index stalls.
    if ((value & 0xFF) == 0)
        answer = QByteArray::fromHex("04030904");
    else if (index == 0x0409)
        answer = stringDescriptor(*d, value & 0xFF);
    if (answer.isEmpty())
        return ErrorPipe;
    // The answer is cut to the caller's buffer and the copied length returned.
    const int count = qMin<int>(answer.size(), length);
    memcpy(data, answer.constData(), static_cast<size_t>(count));
    return count;
}

void SimulatedUsbBackend::answerReport(Device& device, const QByteArray& report)
{
    // The report's first byte is the message length; replies are framed the same way and
    // zero-padded to packetSize.
    const int length = static_cast<quint8>(report.at(0));
    const QByteArray message = report.mid(1, length);
    auto reply = [&device](const QByteArray& answer) {
        QByteArray in = QByteArray(1, static_cast<char>(answer.size())) + answer;
        in.append(QByteArray(device.adapter.packetSize - in.size(), '\0'));
        device.inReports.append(qMakePair(in, in.size()));
    };
    // With a negative serial number or address the query gets no reply, so the caller's in
    // transfer times out; a serial of 0x012345 is answered with 45 23 01 after the query.
    if (message == QByteArray::fromHex("1B0000C0") && device.adapter.serialNumber >= 0) {
        const int n = device.adapter.serialNumber;
        reply(message + QByteArray(1, char(n & 0xFF)) + QByteArray(1, char((n >> 8) & 0xFF))
              + QByteArray(1, char((n >> 16) & 0xFF)));
    } else if (message == QByteArray::fromHex("1D0000C0") && device.adapter.address >= 0) {
        reply(message + QByteArray(1, char(device.adapter.address)));
    } else if (message.startsWith(char(0x33)) && device.stationSocket >= 0) {
        const QByteArray frame = message.mid(1);
        // The datagram length counts the 0x33 byte too: a 5-byte frame is sent as 06 00 33 and the
        // frame, the length low byte first.
        const int n = frame.size() + 1;
        const QByteArray datagram = QByteArray(1, char(n & 0xFF)) + QByteArray(1, char(n >> 8)) + char(0x33) + frame;
        ::sendto(device.stationSocket, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                 reinterpret_cast<const sockaddr*>(&device.station), sizeof device.station);
    }
}

QByteArray SimulatedUsbBackend::reportFromStation(Device& device)
{
    if (device.stationSocket < 0)
        return QByteArray();
    char buffer[2048];
    const ssize_t got = ::recv(device.stationSocket, buffer, sizeof buffer, 0);
    // Nothing waiting, a datagram of three bytes or fewer, or one not marked 0x33 all yield an
    // empty report; the two-byte length is dropped and replaced by a one-byte one.
    if (got <= 3 || buffer[2] != 0x33)
        return QByteArray();
    const QByteArray frame(buffer + 3, static_cast<int>(got - 3));
    QByteArray report = QByteArray(1, static_cast<char>(frame.size() + 1)) + char(0x33) + frame;
    report.append(QByteArray(qMax(0, device.adapter.packetSize - report.size()), '\0'));
    return report;
}

int SimulatedUsbBackend::interruptTransfer(UsbDeviceHandle* handle, quint8 endpoint, unsigned char* data, int length,
                                           int* transferred, unsigned int timeoutMs)
{
    *transferred = 0;
    const bool in = endpoint & ENDPOINT_DIR_IN;
    // The deadline starts before the lock is taken, so time spent waiting for the mutex counts
    // against the time-out.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_mutex);
    if (Device* d = deviceOf(handle); d && in)
        ++d->inTransfers;
    for (;;) {
        Device* d = deviceOf(handle);
        if (!d || !d->plugged)
            return ErrorNoDevice;
        QList<int>& errors = in ? d->readErrors : d->writeErrors;
        // An injected error wins over queued data and the unplug check precedes both.
        if (!errors.isEmpty())
            return errors.takeFirst();
        // An OUT transfer completes at once: recorded, possibly answered, all bytes reported sent.
        if (!in) {
            const QByteArray report(reinterpret_cast<const char*>(data), length);
            d->outReports.append(report);
            answerReport(*d, report);
            *transferred = length;
            return 0;
        }
        QPair<QByteArray, int> report;
        // Pushed and answered reports are served before anything from the station.
        if (!d->inReports.isEmpty()) {
            report = d->inReports.takeFirst();
        } else {
            const QByteArray fromStation = reportFromStation(*d);
            report = qMakePair(fromStation, fromStation.size());
        }
        // The copy is bounded by both sizes, but transferred follows the pushed count, so it can
        // exceed the bytes actually copied.
        if (!report.first.isEmpty()) {
            memcpy(data, report.first.constData(), static_cast<size_t>(qMin(length, report.first.size())));
            *transferred = qMin(length, report.second);
            return 0;
        }
        // Checked only after one look at the queues, so a zero time-out still returns data already
        // there.
        if (deadline.hasExpired())
            return ErrorTimeout;
        // Woken by a pushed report, an injected error or an unplug; the station's answers are
        // looked for every 2 ms.
        if (d->stationSocket >= 0)
            m_changed.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(2, deadline.remainingTime())));
        else
            m_changed.wait(&m_mutex, deadline);
    }
}

int SimulatedUsbBackend::inTransfers(int adapter) const
{
    QMutexLocker locker(&m_mutex);
    return m_devices.at(adapter)->inTransfers;
}

QString SimulatedUsbBackend::errorName(int error)
{
    // The code's sign is flipped: -7 gives "SIM_ERROR_7".
    return QStringLiteral("SIM_ERROR_%1").arg(-error);
}

QString SimulatedUsbBackend::strError(int error)
{
    // Only ErrorNoDevice and ErrorTimeout have texts; any other code is reported by number.
    switch (error) {
    case ErrorNoDevice:
        return QStringLiteral("No such device (it may have been disconnected)");
    case ErrorTimeout:
        return QStringLiteral("Operation timed out");
    default:
        return QStringLiteral("Simulated error %1").arg(error);
    }
}
