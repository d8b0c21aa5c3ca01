#include "link/ports/usbportunit.h"

#include "foundation/logsystem.h"
#include "link/ports/portname.h"
#include "link/ports/threadsleeper.h"
#include "link/ports/usbenumerator.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QThread>

namespace {
const char kStart = 0x30;
const char kMarkerFollower = 0x30;
} // namespace

UsbPortUnit::UsbPortUnit(const QString& name, UsbDeviceHandle* handle, bool mode, QObject* parent,
                         UsbBackend* backend)
    : SerialPortUnit(name, mode, parent)
    , m_backend(backend)
    , m_ioMutex(new QMutex)
    , m_handle(handle)
{
    const QStringList pieces = PortName::split(name);
    setPortName(!name.isEmpty() && pieces.size() >= 2 ? pieces.at(1) : QString());
    createWorkerThread(QStringLiteral("thread_") + name);
}

UsbPortUnit::~UsbPortUnit()
{
    stopReadTimer();
}

bool UsbPortUnit::isNpFrame(const QByteArray& message)
{
    if (message.size() <= 2 || message.at(0) != kStart)
        return false;
    const quint8 second = static_cast<quint8>(message.at(1));
    if (second >= 0xC1 && second <= 0xC5)
        return true;
    return message.size() == (second & 0x1F) + 7;
}

QByteArray UsbPortUnit::reportOf(const QByteArray& message, int reportLength)
{
    QByteArray report = isNpFrame(message) ? QByteArray(1, MARKER) + message : message;
    report.prepend(static_cast<char>(report.size() & 0xFF));
    if (report.size() > reportLength)
        return QByteArray();
    report.append(QByteArray(reportLength - report.size(), '\0'));
    return report;
}

QByteArray UsbPortUnit::messageOf(const QByteArray& report, int transferred)
{
    if (transferred <= 2 || report.isEmpty())
        return QByteArray();
    int length = static_cast<quint8>(report.at(0));
    // Only the bytes that arrived count: a length byte that claims more is clipped.
    QByteArray rest = report.mid(1, qMin(transferred, report.size()) - 1);
    if (rest.size() >= 2 && rest.at(0) == MARKER && rest.at(1) == kMarkerFollower) {
        rest.remove(0, 1);
        length -= 1;
    }
    return rest.left(qMax(0, length));
}

UsbDeviceHandle* UsbPortUnit::handle() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_handle;
}

UsbDeviceInfo UsbPortUnit::deviceInfo() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_info;
}

int UsbPortUnit::reportLength() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_info.maxPacketSize > 0 ? m_info.maxPacketSize : DEFAULT_REPORT_LENGTH;
}

bool UsbPortUnit::open()
{
    if (isOpen() || name().isEmpty())
        return false;
    UsbDeviceHandle* const current = handle();
    if (!current)
        return false;
    UsbDeviceInfo info;
    if (UsbEnumerator::getDeviceDescriptor(m_backend, current, info) < 0) {
        logError(QStringLiteral("UsbPortUnit::capture"), QStringLiteral("Can not get USB device descriptor."));
        return false;
    }
    {
        QMutexLocker locker(&m_stateMutex);
        m_info = info;
    }
    setOpen(true);
    setMode(mode());
    return true;
}

bool UsbPortUnit::giveUpUnlocked()
{
    QMutexLocker locker(&m_stateMutex);
    if (m_givenUp)
        return false;
    m_givenUp = true;
    m_handle = nullptr;
    locker.unlock();
    setOpen(false);
    return true;
}

void UsbPortUnit::announceLoss()
{
    emit lost();
    deleteLater();
}

void UsbPortUnit::logError(const QString& who, const QString& what)
{
    LogSystem::instance()->error(who, what);
}

QByteArray UsbPortUnit::readFromUsb()
{
    ThreadSleeper::msleep(5);
    QByteArray message;
    bool received = false;
    bool lostNow = false;
    QString failure;
    {
        QMutexLocker io(m_ioMutex.data());
        UsbDeviceHandle* const current = handle();
        if (!current || !isOpen()) {
            lostNow = giveUpUnlocked();
        } else {
            const int length = reportLength();
            const quint8 endpoint = deviceInfo().inEndpoint;
            QByteArray report(length, '\0');
            int transferred = 0;
            const int result = m_backend->interruptTransfer(current, endpoint,
                                                            reinterpret_cast<unsigned char*>(report.data()), length,
                                                            &transferred, TRANSFER_TIMEOUT_MS);
            if (result == UsbBackend::ErrorNoDevice) {
                failure = QStringLiteral("Device is not available, so port will be released, name=\"") + portName()
                    + QStringLiteral("\", error=") + m_backend->strError(result);
                lostNow = giveUpUnlocked();
            } else if (result == UsbBackend::ErrorTimeout) {
                // Nothing came: the adapter keeps its port.
            } else if (result < 0) {
                failure = QStringLiteral("An error occurred when reading from USB, error=") + m_backend->strError(result);
                lostNow = giveUpUnlocked();
            } else if (transferred > 2) {
                message = messageOf(report, transferred);
                received = true;
            }
        }
    }
    if (!failure.isEmpty())
        logError(QStringLiteral("UsbPortUnit::readFromUsb"), failure);
    if (lostNow)
        announceLoss();
    if (received)
        emit readed(message);
    return message;
}

QByteArray UsbPortUnit::read(int maxSize, int timeoutMs)
{
    Q_UNUSED(maxSize)
    if (timeoutMs < 0)
        return QByteArray();
    if (timeoutMs == 0)
        return readFromUsb();
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    while (qAbs(QDateTime::currentMSecsSinceEpoch() - start) < timeoutMs) {
        const QByteArray message = readFromUsb();
        if (!message.isEmpty())
            return message;
        if (!isOpen())
            break;
    }
    return QByteArray();
}

int UsbPortUnit::write(const QByteArray& data)
{
    int result = 0;
    int transferred = 0;
    {
        QMutexLocker writing(&m_writeMutex);
        UsbDeviceHandle* const current = handle();
        if (!current || !isOpen()) {
            writing.unlock();
            release(); // nothing on a closed unit
            return -1;
        }
        const QByteArray report = reportOf(data, reportLength());
        if (report.isEmpty()) {
            writing.unlock();
            logError(QStringLiteral("UsbPortUnit::write"), QStringLiteral("Can not write big data (total size > 64)"));
            return -1;
        }
        QByteArray buffer = report;
        result = m_backend->interruptTransfer(current, deviceInfo().outEndpoint,
                                              reinterpret_cast<unsigned char*>(buffer.data()), buffer.size(),
                                              &transferred, TRANSFER_TIMEOUT_MS);
    }
    if (result == UsbBackend::ErrorNoDevice) {
        logError(QStringLiteral("UsbPortUnit::write"),
                 QStringLiteral("Device is not available, so port will be released, error=")
                     + m_backend->strError(result));
        release();
        return -1;
    }
    if (result == UsbBackend::ErrorTimeout)
        return -1;
    if (result < 0) {
        logError(QStringLiteral("UsbPortUnit::write"),
                 QStringLiteral("An error occurred when writing to USB-device, error=") + m_backend->strError(result));
        release();
        return -1;
    }
    if (transferred == 0)
        return 0;
    emit writed(data.size());
    return data.size();
}

bool UsbPortUnit::hasData()
{
    return isOpen();
}

void UsbPortUnit::setMode(bool mode)
{
    setModeWithReadTimer(mode);
}

int UsbPortUnit::portAddress() const
{
    return PortName::USB_PORT_ADDRESS;
}

void UsbPortUnit::release()
{
    if (!isOpen())
        return;
    bool lostNow = false;
    {
        // Waits for a read and a write that are running; the factory may close the handle next.
        QMutexLocker io(m_ioMutex.data());
        QMutexLocker writing(&m_writeMutex);
        lostNow = giveUpUnlocked();
    }
    if (lostNow)
        announceLoss();
}

void UsbPortUnit::onAsyncModeTimer()
{
    readFromUsb();
}
