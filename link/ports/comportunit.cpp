#include "link/ports/comportunit.h"

#include "foundation/logsystem.h"
#include "link/ports/portname.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>

#include <cerrno>

namespace {
// Wall-clock milliseconds since start, as an absolute difference (clock steps do not hang a read).
qint64 elapsedSince(qint64 startMs)
{
    return qAbs(QDateTime::currentMSecsSinceEpoch() - startMs);
}

// The longest single wait inside a timed read: keeps the loop responsive without spinning.
constexpr int kPollSliceMs = 5;
} // namespace

ComPortUnit::ComPortUnit(const QString& name, bool mode, QObject* parent)
    : SerialPortUnit(name, mode, parent)
{
    const QStringList pieces = PortName::split(name);
    setPortName(pieces.size() >= 2 ? pieces.at(1) : QString());
    // Never started when the unit has no address part.
    createWorkerThread(QStringLiteral("thread_") + name, pieces.size() >= 2);
}

ComPortUnit::~ComPortUnit()
{
    stopReadTimer();
    setOpen(false);
    QSerialPort* device = m_device.data();
    m_device.clear();
    disposeDevice(device);
}

void ComPortUnit::setBaudRate(int baudRate)
{
    m_baudRate.storeRelaxed(baudRate);
}

int ComPortUnit::baudRate() const
{
    return m_baudRate.loadRelaxed();
}

void ComPortUnit::setLogOpenErrors(bool log)
{
    m_logOpenErrors.storeRelaxed(log ? 1 : 0);
}

QString ComPortUnit::devicePath(const QString& address)
{
    if (address.startsWith(QLatin1Char('/')))
        return address;
    return QStringLiteral("/dev/") + address;
}

bool ComPortUnit::open()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return openInOwnThread(); });
    return openInOwnThread();
}

bool ComPortUnit::openInOwnThread()
{
    if (!openPort())
        return false;
    if (!configure())
        return false;
    setMode(mode());
    return true;
}

bool ComPortUnit::openPort()
{
    if (isOpen())
        return false;
    const QStringList pieces = PortName::split(name());
    if (pieces.size() < 2)
        return false;

    auto* device = new QSerialPort;
    device->setPortName(devicePath(pieces.at(1)));
    device->setBaudRate(baudRate());
    device->setDataBits(QSerialPort::Data8);
    device->setParity(QSerialPort::NoParity);
    device->setStopBits(QSerialPort::OneStop);
    device->setFlowControl(QSerialPort::NoFlowControl);
    // Qt's serial port has no unbuffered mode; reads go through its buffer, which is
    // filled from the device on every look (see available()).
    if (device->open(QIODevice::ReadWrite)) {
        m_device = device;
        connect(device, &QSerialPort::readyRead, this, &SerialPortUnit::readyRead);
        connect(device, &QSerialPort::errorOccurred, this, &ComPortUnit::onDeviceError);
        setOpen(true);
        return true;
    }
    if (m_logOpenErrors.loadRelaxed()) {
        LogSystem::instance()->error(QStringLiteral("ComPortUnit::openPort"),
                                     QStringLiteral("An error occurred, when opening COM-port: ") + name()
                                         + QStringLiteral(". It is released."));
    }
    delete device;
    return false;
}

bool ComPortUnit::configure()
{
    if (!isOpen() || !m_device)
        return false;
    // Waiting bounds (1000 ms) are given to each wait call; the device itself has no time-out.
    m_device->setBaudRate(baudRate());
    m_device->setDataBits(QSerialPort::Data8);
    m_device->setStopBits(QSerialPort::OneStop);
    m_device->setParity(QSerialPort::NoParity);
    m_device->setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

qint64 ComPortUnit::available(int waitMs)
{
    const bool buffered = m_device->bytesAvailable() > 0;
    m_device->waitForReadyRead(buffered ? 0 : qMax(0, waitMs));
    return m_device->bytesAvailable();
}

QByteArray ComPortUnit::readOnce(qint64 maxBytes)
{
    const QByteArray data = maxBytes < 0 ? m_device->readAll() : m_device->read(maxBytes);
    emit readed(data);
    return data;
}

QByteArray ComPortUnit::read(int maxSize, int timeoutMs)
{
    if (callFromOtherThread())
        return callInOwnThread<QByteArray>([=] { return read(maxSize, timeoutMs); });
    if (!isOpen() || !m_device)
        return QByteArray();

    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QByteArray collected;
    if (maxSize == 0 && timeoutMs > 0) {
        // Everything that arrives within the whole time-out.
        for (qint64 elapsed = 0; elapsed < timeoutMs; elapsed = elapsedSince(start)) {
            const int wait = static_cast<int>(qMin<qint64>(kPollSliceMs, timeoutMs - elapsed));
            const qint64 count = available(wait);
            if (count > 0)
                collected += readOnce(count);
        }
        return collected;
    }
    if (maxSize > 0 && timeoutMs > 0) {
        // Up to maxSize bytes, returned as soon as they are all there.
        for (qint64 elapsed = 0; elapsed < timeoutMs; elapsed = elapsedSince(start)) {
            const int wait = static_cast<int>(qMin<qint64>(kPollSliceMs, timeoutMs - elapsed));
            available(wait);
            collected += readOnce(maxSize - collected.size());
            if (collected.size() >= maxSize)
                break;
        }
        return collected;
    }
    const qint64 count = available(0);
    if (count <= 0)
        return QByteArray();
    return readOnce(timeoutMs == 0 && maxSize > 0 ? qMin<qint64>(count, maxSize) : count);
}

int ComPortUnit::write(const QByteArray& data)
{
    if (callFromOtherThread())
        return callInOwnThread<int>([=] { return write(data); }, -1);
    if (!isOpen() || !m_device)
        return -1;
    const qint64 written = m_device->write(data);
    if (written < 0)
        return -1;
    m_device->waitForBytesWritten(1000);
    emit writed(static_cast<int>(written));
    return static_cast<int>(written);
}

bool ComPortUnit::hasData()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return hasData(); });
    if (!isOpen() || !m_device)
        return false;
    // What the buffer holds, else what the system holds for the device right now.
    return m_device->bytesAvailable() > 0 || m_device->waitForReadyRead(0);
}

void ComPortUnit::onDeviceError(QSerialPort::SerialPortError error)
{
    // Qt's serial port takes a read that finds nothing ("try again": a wait took the bytes of that
    // wake-up already) for a lost device and stops announcing bytes. The device is fine: listen
    // again. The reason is read before any other call can change it.
    const int reason = errno;
    if (error == QSerialPort::ResourceError && (reason == EAGAIN || reason == EWOULDBLOCK) && m_device)
        m_device->setReadBufferSize(m_device->readBufferSize());
}

void ComPortUnit::setMode(bool mode)
{
    setModeWithReadTimer(mode);
}

bool ComPortUnit::announcesData() const
{
    return true;
}

int ComPortUnit::portAddress() const
{
    return PortName::COM_PORT_ADDRESS;
}

void ComPortUnit::release()
{
    setOpen(false);
    deleteLater();
}
