/*
 * Carries messages between the unit's callers and one USB adapter as fixed-length interrupt
 * reports. open() reads the device descriptor into the state and starts a reader thread;
 * readReports() queues each arriving message and wakes read(), and a failure is parked in
 * m_failure until read() or the unit's own thread takes it and gives the unit up. write() sends
 * one report synchronously under the write mutex. dropHandle() is the single path that stops the
 * reader, waits out transfers and forgets the handle, and the destructor takes it before emitting
 * ending().
 */
#include "link/ports/usbportunit.h"

#include "foundation/logsystem.h"
#include "link/ports/portname.h"
#include "link/ports/usbenumerator.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace {
// The first byte an NP frame must have; the byte after a marker must be kMarkerFollower for
// messageOf() to strip the marker.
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
    // Only the second piece of the split name becomes the port name; a name with fewer pieces
    // leaves it empty.
    const QStringList pieces = PortName::split(name);
    setPortName(!name.isEmpty() && pieces.size() >= 2 ? pieces.at(1) : QString());
    createWorkerThread(QStringLiteral("thread_") + name);
}

// The reader must be stopped and the handle forgotten before ending(), so that the factory's
// release of interfaces in its slot meets no running transfer.
UsbPortUnit::~UsbPortUnit()
{
    stopReadTimer();
    dropHandle();
    emit ending();
}

bool UsbPortUnit::isNpFrame(const QByteArray& message)
{
    if (message.size() <= 2 || message.at(0) != kStart)
        return false;
    const quint8 second = static_cast<quint8>(message.at(1));
    if (second >= 0xC1 && second <= 0xC5)
        return true;
    // Example: 10 bytes, 0x30 then 0x03: (0x03 & 0x1F) + 7 = 10, so an NP frame.
    return message.size() == (second & 0x1F) + 7;
}

QByteArray UsbPortUnit::reportOf(const QByteArray& message, int reportLength)
{
    // Example: a 10-byte NP frame becomes 11 bytes with the marker, then 12 with the length byte
    // 11, then 52 zeros for a 64-byte report.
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
    // Example: length byte 11 and rest starting 0x33 0x30: the marker goes and the length becomes
    // 10, giving back the 10-byte frame.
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
    // A unit is opened once; a second open() while the reader runs returns false.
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
        // The reader reads the endpoint and report length from m_info, so it is stored before the
        // thread starts.
        m_info = info;
    }
    setOpen(true);
    setMode(mode());
    QMutexLocker locker(&m_readerMutex);
    m_reader = std::thread([this] { readReports(); });
    return true;
}

bool UsbPortUnit::giveUpUnlocked()
{
    QMutexLocker locker(&m_stateMutex);
    if (m_givenUp)
        return false;
    // Setting the flag under the state mutex makes exactly one of the reader, a read, write() and
    // release() the one that announces the loss.
    m_givenUp = true;
    m_handle = nullptr;
    locker.unlock();
    setOpen(false);
    QMutexLocker queue(&m_queueMutex);
    // Taken under the queue mutex so that a read between its isOpen() check and its wait still
    // wakes and sees the unit closed.
    m_arrived.wakeAll(); // a waiting read ends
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

void UsbPortUnit::readReports()
{
    const int length = reportLength();
    const quint8 endpoint = deviceInfo().inEndpoint;
    QByteArray report(length, '\0');
    for (;;) {
        report.fill('\0');
        int transferred = 0;
        int result = 0;
        {
            QMutexLocker io(m_ioMutex.data());
            UsbDeviceHandle* const current = handle();
            // The stop flag is read under the queue mutex, which stopReader() sets it under, while
            // the I/O mutex is held so a give-up cannot slip in before the transfer starts.
            QMutexLocker queue(&m_queueMutex);
            if (!current || m_stopReading)
                return;
            queue.unlock();
            result = m_backend->interruptTransfer(current, endpoint, reinterpret_cast<unsigned char*>(report.data()),
                                                  length, &transferred, READER_TIMEOUT_MS);
        }
        // Nothing came: the adapter keeps its port.
        if (result == UsbBackend::ErrorTimeout || (result >= 0 && transferred <= 2))
            continue;
        {
            // Only one failure is kept; the reader returns right after setting it, so it is not
            // overwritten.
            QMutexLocker queue(&m_queueMutex);
            if (result == UsbBackend::ErrorNoDevice)
                m_failure = QStringLiteral("Device is not available, so port will be released, name=\"") + portName()
                    + QStringLiteral("\", error=") + m_backend->strError(result);
            else if (result < 0)
                m_failure = QStringLiteral("An error occurred when reading from USB, error=") + m_backend->strError(result);
            else if (m_messages.size() < MAX_QUEUED)
                m_messages.enqueue(messageOf(report, transferred));
            m_arrived.wakeAll();
        }
        // After a failure the reader ends for good; the give-up runs in the unit's thread, where
        // deleteLater() belongs.
        if (result < 0) {
            // The unit's thread gives the unit up unless a read took the failure first; messages
            // not read by then go with the adapter.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const QString failure = takeFailure();
                    if (!failure.isEmpty())
                        giveUpAfter(failure);
                },
                Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(this, [this] { emit readyRead(); }, Qt::QueuedConnection);
    }
}

void UsbPortUnit::stopReader()
{
    QMutexLocker locker(&m_readerMutex);
    {
        QMutexLocker queue(&m_queueMutex);
        m_stopReading = true;
    }
    if (m_reader.joinable())
        m_reader.join();
}

QByteArray UsbPortUnit::takeArrival()
{
    {
        QMutexLocker queue(&m_queueMutex);
        if (!m_messages.isEmpty()) {
            const QByteArray message = m_messages.dequeue();
            queue.unlock();
            emit readed(message);
            return message;
        }
    }
    const QString failure = takeFailure();
    // With nothing queued, a read on a unit already closed or without a handle also gives it up;
    // giveUpAfter() announces only when this call was the first.
    if (!failure.isEmpty() || !handle() || !isOpen())
        giveUpAfter(failure);
    return QByteArray();
}

QString UsbPortUnit::takeFailure()
{
    QMutexLocker queue(&m_queueMutex);
    QString failure;
    failure.swap(m_failure);
    return failure;
}

void UsbPortUnit::giveUpAfter(const QString& failure)
{
    bool lostNow = false;
    {
        QMutexLocker io(m_ioMutex.data());
        lostNow = giveUpUnlocked();
    }
    if (!failure.isEmpty())
        logError(QStringLiteral("UsbPortUnit::readFromUsb"), failure);
    if (lostNow)
        announceLoss();
}

QByteArray UsbPortUnit::read(int maxSize, int timeoutMs)
{
    // Each read returns one whole message whatever maxSize is.
    Q_UNUSED(maxSize)
    if (timeoutMs < 0)
        return QByteArray();
    // With nothing queued, read(0, 0) waits as long as a pause and one short transfer took.
    const QDeadlineTimer deadline(timeoutMs == 0 ? 5 + TRANSFER_TIMEOUT_MS : timeoutMs);
    {
        QMutexLocker queue(&m_queueMutex);
        // The loop guards against spurious wake-ups; it stops at the first message, failure, close
        // or the deadline.
        while (m_messages.isEmpty() && m_failure.isEmpty() && isOpen() && !deadline.hasExpired())
            m_arrived.wait(&m_queueMutex, deadline);
    }
    return takeArrival();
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
            // The write mutex is dropped first because release() takes it again inside
            // dropHandle().
            release(); // nothing on a closed unit
            return -1;
        }
        // Example: with 64-byte reports a 63-byte plain message fits exactly, while a 63-byte NP
        // frame needs 65 and is refused.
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
    // A timed-out write fails this call only; the unit stays open.
    if (result == UsbBackend::ErrorTimeout)
        return -1;
    if (result < 0) {
        logError(QStringLiteral("UsbPortUnit::write"),
                 QStringLiteral("An error occurred when writing to USB-device, error=") + m_backend->strError(result));
        release();
        return -1;
    }
    // Zero transferred bytes report nothing written and emit no writed().
    if (transferred == 0)
        return 0;
    emit writed(data.size());
    return data.size();
}

bool UsbPortUnit::hasData()
{
    QMutexLocker queue(&m_queueMutex);
    // A parked failure counts as data so that the next read takes it and gives the unit up.
    return !m_messages.isEmpty() || !m_failure.isEmpty();
}

bool UsbPortUnit::announcesData() const
{
    return true;
}

void UsbPortUnit::setMode(bool mode)
{
    setModeWithReadTimer(mode);
}

int UsbPortUnit::portAddress() const
{
    return PortName::USB_PORT_ADDRESS;
}

bool UsbPortUnit::dropHandle()
{
    stopReader();
    // Waits for transfers that are running; the factory may close the handle next.
    QMutexLocker io(m_ioMutex.data());
    QMutexLocker writing(&m_writeMutex);
    // Lock order io, then write, matches readReports() and write(), so this waits for transfers in
    // both directions.
    return giveUpUnlocked();
}

void UsbPortUnit::release()
{
    // The loss is announced in the caller's thread, so release() belongs in the unit's thread.
    if (isOpen() && dropHandle())
        announceLoss();
}

void UsbPortUnit::detachHandle()
{
    // The announcement is queued to the unit's thread, because deleteLater() and lost() must not
    // run in the detaching thread.
    if (isOpen() && dropHandle())
        QMetaObject::invokeMethod(this, [this] { announceLoss(); }, Qt::QueuedConnection);
}
