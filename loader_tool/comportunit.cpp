#include "loader_tool/comportunit.h"

#include "link/ports/portname.h"

#include <QDateTime>
#include <QThread>

namespace loader_tool {

namespace {

const char devicePrefix[] = "\\\\.\\";

#ifdef _WIN32
// A synchronous handle holds every other call back while WaitCommEvent waits: polled there.
constexpr bool watchesInput = false;
#else
constexpr bool watchesInput = true;
#endif

// Wall-clock milliseconds since start, as an absolute difference (a clock step does not hang a read).
qint64 elapsedSince(qint64 startMs)
{
    return qAbs(QDateTime::currentMSecsSinceEpoch() - startMs);
}

} // namespace

ComPortUnit::ComPortUnit(const QString &name, bool mode, QObject *parent)
    : SerialPortUnit(name, mode, parent)
{
    const QStringList pieces = PortName::split(name);
    setPortName(pieces.size() >= 2 ? pieces.at(1) : QString());
    // Without an address part the unit stays in this thread and can never open.
    createWorkerThread(QStringLiteral("thread_") + name, pieces.size() >= 2);
}

ComPortUnit::~ComPortUnit()
{
    stopReadTimer();
    closePort();
}

int ComPortUnit::baudRate() const
{
    return m_baudRate.loadRelaxed();
}

void ComPortUnit::setBaudRate(int rate)
{
    m_baudRate.storeRelaxed(rate);
}

HANDLE ComPortUnit::openDevice(const QString &name)
{
    const QStringList pieces = PortName::split(name);
    if (pieces.size() < 2)
        return INVALID_HANDLE_VALUE;
    const QByteArray path = QByteArray(devicePrefix) + pieces.at(1).toLocal8Bit();
    return CreateFileA(path.constData(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ComPortUnit::open()
{
    if (!openPort() || !configurePort())
        return false;
    setMode(mode());
    startWatching();
    return true;
}

bool ComPortUnit::announcesData() const
{
    return watchesInput;
}

void ComPortUnit::startWatching()
{
    if (!watchesInput || !SetCommMask(m_handle, EV_RXCHAR))
        return;
    m_watcher = std::thread([this] { watchInput(); });
}

void ComPortUnit::stopWatching()
{
    if (!m_watcher.joinable())
        return;
    m_stopWatching.storeRelease(1);
    SetCommMask(m_handle, 0); // ends a wait in progress
    m_watcher.join();
}

void ComPortUnit::watchInput()
{
    DWORD events = 0;
    // False when the device is gone.
    while (WaitCommEvent(m_handle, &events, nullptr) && !m_stopWatching.loadAcquire()) {
        if (!(events & EV_RXCHAR) || !m_announcing.testAndSetOrdered(0, 1))
            continue; // the mask was set, or the posted announcement will cover these bytes
        // Emitted in the unit's thread, as the other kinds announce their bytes. The flag is
        // cleared first, so bytes arriving after this point are announced again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_announcing.storeRelease(0);
                emit readyRead();
            },
            Qt::QueuedConnection);
    }
}

bool ComPortUnit::openPort()
{
    if (isOpen())
        return false;
    const HANDLE handle = openDevice(name());
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    m_handle = handle;
    setOpen(true);
    return true;
}

bool ComPortUnit::configurePort()
{
    if (!isOpen())
        return false;
    // A configuration or time-outs the driver does not report are never written back.
    DWORD size = sizeof(COMMCONFIG);
    m_config.dwSize = sizeof(COMMCONFIG);
    bool configured = GetCommConfig(m_handle, &m_config, &size);
    if (configured) {
        DCB &dcb = m_config.dcb;
        dcb.BaudRate = DWORD(baudRate());
        dcb.fBinary = 1;
        dcb.fParity = 0;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = 0;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        configured = SetCommConfig(m_handle, &m_config, sizeof(COMMCONFIG));
    }
    if (configured && GetCommTimeouts(m_handle, &m_timeouts)) {
        m_timeouts.ReadIntervalTimeout = 10;
        m_timeouts.ReadTotalTimeoutMultiplier = 10;
        m_timeouts.ReadTotalTimeoutConstant = 0;
        m_timeouts.WriteTotalTimeoutMultiplier = 10;
        m_timeouts.WriteTotalTimeoutConstant = 0;
        if (SetCommTimeouts(m_handle, &m_timeouts))
            return true;
    }
    closePort();
    return false;
}

void ComPortUnit::closePort()
{
    setOpen(false);
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    stopWatching();
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

int ComPortUnit::bytesAvailable()
{
    if (!isOpen())
        return -1;
    COMSTAT status {};
    DWORD errors = 0;
    if (!ClearCommError(m_handle, &errors, &status))
        return -1;
    return int(status.cbInQue);
}

QByteArray ComPortUnit::readBytes(int count)
{
    if (!isOpen() || count < 1)
        return QByteArray();
    QByteArray data(count, Qt::Uninitialized);
    DWORD got = 0;
    if (!ReadFile(m_handle, data.data(), DWORD(count), &got, nullptr) || got == 0)
        return QByteArray();
    data.truncate(int(got));
    emit readed(data);
    return data;
}

QByteArray ComPortUnit::read(int maxSize, int timeoutMs)
{
    if (!isOpen())
        return QByteArray();
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QByteArray collected;
    if (maxSize == 0 && timeoutMs >= 1) {
        while (elapsedSince(start) < timeoutMs) {
            const int count = bytesAvailable();
            if (count >= 1)
                collected += readBytes(count);
            else
                QThread::msleep(1); // nothing waits: look again shortly instead of spinning
        }
        return collected;
    }
    if (maxSize < 1 || timeoutMs < 1) {
        const int count = bytesAvailable();
        if (count < 1)
            return QByteArray();
        const bool part = timeoutMs == 0 && maxSize >= 1 && maxSize < count;
        return readBytes(part ? maxSize : count);
    }
    // Each read waits within the port's time-outs.
    while (collected.size() < maxSize && elapsedSince(start) < timeoutMs)
        collected += readBytes(maxSize - collected.size());
    return collected;
}

int ComPortUnit::write(const QByteArray &data)
{
    if (!isOpen())
        return -1;
    DWORD errors = 0;
    COMSTAT status {};
    if (!ClearCommError(m_handle, &errors, &status))
        return -1;
    DWORD written = 0;
    if (!WriteFile(m_handle, data.constData(), DWORD(data.size()), &written, nullptr))
        return 0;
    emit writed(int(written));
    return int(written);
}

bool ComPortUnit::hasData()
{
    return bytesAvailable() >= 1;
}

void ComPortUnit::setMode(bool mode)
{
    setModeWithReadTimer(mode);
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

} // namespace loader_tool
