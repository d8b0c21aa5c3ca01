// The Windows serial calls of winserial.h over POSIX termios, for the tool built on Linux.
#include "loader_tool/winserial.h"

#include "loader_tool/comportmap.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a HANDLE points at: the open device, the time-outs set for it, the event mask, the
// counter that wakes a waiting WaitCommEvent when the mask changes, and the epoll set that
// WaitCommEvent waits in: the counter, and the device edge-triggered, so that each arrival of
// bytes is one event, kept until a wait takes it, as the driver's event history keeps it.
struct SerialHandle
{
    // The serial device, opened non-blocking, so reads and writes never block in the driver.
    int fd = -1;
    // The eventfd that SetCommMask adds to and WaitCommEvent drains.
    int wakeFd = -1;
    // The epoll set: wakeFd level-triggered, so it stays ready until drained, and fd
    // edge-triggered.
    int eventsFd = -1;
    // All zero until SetCommTimeouts runs, and all zero means ReadFile and WriteFile wait with no
    // bound.
    COMMTIMEOUTS timeouts {};
    // Atomic because SetCommMask stores it from one thread while WaitCommEvent loads it in
    // another.
    std::atomic<DWORD> eventMask {0};
};

// Null and INVALID_HANDLE_VALUE both give nullptr, so each call returns FALSE for them instead of
// dereferencing.
SerialHandle *serialHandle(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<SerialHandle *>(handle);
}

const char devicePrefix[] = "\\\\.\\";

struct BaudSpeed
{
    DWORD baud;
    speed_t speed;
};

// Only these rates are known. speedOf makes SetCommConfig fail for any other BaudRate, for example
// 14400, and baudOf reports 0 for a speed outside the table.
const BaudSpeed baudSpeeds[] = {
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
};

bool speedOf(DWORD baud, speed_t &speed)
{
    for (const BaudSpeed &entry : baudSpeeds) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

DWORD baudOf(speed_t speed)
{
    for (const BaudSpeed &entry : baudSpeeds) {
        if (entry.speed == speed)
            return entry.baud;
    }
    return 0;
}

// Milliseconds left until a deadline, -1 for none; never below 0.
int remainingMs(const QElapsedTimer &clock, qint64 limitMs)
{
    if (limitMs < 0)
        return -1;
    // For example, with a limit of 500 and 620 ms elapsed, the result clamps to 0, so poll returns
    // at once. Clamping at INT_MAX keeps the cast to int from overflowing.
    return int(qBound<qint64>(0, limitMs - clock.elapsed(), INT_MAX));
}

// Waits for one poll event; false on a time-out or an error.
bool waitFor(int fd, short events, int timeoutMs)
{
    // A hang-up or error also counts as ready, so the caller's following read or write is what
    // detects it.
    pollfd entry {fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The modem line that RTS/DTR control asks for; a device without modem lines (a pty) ignores it.
void setModemLine(int fd, int line, bool on)
{
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES *,
    DWORD creationDisposition, DWORD, HANDLE)
{
    // Only opening an existing port is supported. Any other disposition fails with EINVAL.
    if (!fileName || creationDisposition != OPEN_EXISTING) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    QString name = QString::fromLocal8Bit(fileName);
    // Both "COM3" and "\\.\COM3" resolve to the port-map entry COM3.
    if (name.startsWith(QLatin1String(devicePrefix)))
        name.remove(0, int(sizeof devicePrefix) - 1);
    const QString path = ComPortMap::devicePath(name);
    // An empty path means the map has no such entry.
    if (path.isEmpty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    const bool reads = desiredAccess & GENERIC_READ;
    const bool writes = desiredAccess & GENERIC_WRITE;
    // Asking for neither GENERIC_READ nor GENERIC_WRITE opens the device read-only.
    const int access = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    const int fd = ::open(QFile::encodeName(path).constData(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // An exclusive lock, not TIOCEXCL: the lock also keeps out root and is gone with the descriptor.
    if (!::isatty(fd) || (shareMode == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        // errno is saved because close may overwrite it, and callers read the cause after the
        // failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return INVALID_HANDLE_VALUE;
    }
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int eventsFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake {};
    wake.events = EPOLLIN;
    wake.data.fd = wakeFd;
    epoll_event arrival {};
    // Edge-triggered, so WaitCommEvent gets one event per new arrival even while earlier bytes
    // stay unread.
    arrival.events = EPOLLIN | EPOLLET;
    arrival.data.fd = fd;
    if (wakeFd < 0 || eventsFd < 0 || ::epoll_ctl(eventsFd, EPOLL_CTL_ADD, wakeFd, &wake) != 0
        || ::epoll_ctl(eventsFd, EPOLL_CTL_ADD, fd, &arrival) != 0) {
        const int error = errno;
        // Any one failing step closes whatever was opened, skipping descriptors that are still
        // negative.
        for (const int opened : {eventsFd, wakeFd, fd}) {
            if (opened >= 0)
                ::close(opened);
        }
        errno = error;
        return INVALID_HANDLE_VALUE;
    }
    auto *handle = new SerialHandle;
    handle->fd = fd;
    handle->wakeFd = wakeFd;
    handle->eventsFd = eventsFd;
    return handle;
}

BOOL CloseHandle(HANDLE handle)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial)
        return FALSE;
    ::close(serial->eventsFd);
    ::close(serial->wakeFd);
    // Only the device's close decides the result. The epoll and eventfd closes are not checked.
    const int result = ::close(serial->fd);
    delete serial;
    return result == 0 ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, OVERLAPPED *)
{
    SerialHandle *serial = serialHandle(handle);
    if (bytesRead)
        *bytesRead = 0;
    if (!serial || (!buffer && toRead > 0))
        return FALSE;
    const COMMTIMEOUTS &t = serial->timeouts;
    // MAXDWORD with both totals 0 means: return what is already queued. limitMs 0 then makes poll
    // return at once.
    const bool onlyWaiting = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
        && t.ReadTotalTimeoutConstant == 0;
    // For example, a multiplier of 10, toRead 8 and a constant of 100 give a 180 ms limit. A total
    // of 0 becomes -1, which means no bound.
    const qint64 totalMs = qint64(t.ReadTotalTimeoutMultiplier) * toRead + t.ReadTotalTimeoutConstant;
    const qint64 limitMs = onlyWaiting ? 0 : totalMs > 0 ? totalMs : -1;
    const bool intervalBound = !onlyWaiting && t.ReadIntervalTimeout > 0 && t.ReadIntervalTimeout != MAXDWORD;

    auto *target = static_cast<char *>(buffer);
    DWORD got = 0;
    QElapsedTimer clock;
    clock.start();
    while (got < toRead) {
        int waitMs = remainingMs(clock, limitMs);
        // After the first byte, the interval caps each wait. With an interval of 20 and 50 ms of
        // total left, the wait is 20 ms; with no total bound, it is 20 ms.
        if (got > 0 && intervalBound)
            waitMs = waitMs < 0 ? int(t.ReadIntervalTimeout) : qMin(waitMs, int(t.ReadIntervalTimeout));
        // A time-out ends the loop, and the call still succeeds with the bytes gathered so far,
        // which may be 0.
        if (!waitFor(serial->fd, POLLIN, waitMs))
            break;
        const ssize_t count = ::read(serial->fd, target + got, toRead - got);
        if (count > 0)
            got += DWORD(count);
        else if (count == 0 || (errno != EAGAIN && errno != EINTR))
            return FALSE; // the device is gone
    }
    if (bytesRead)
        *bytesRead = got;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD bytesWritten, OVERLAPPED *)
{
    SerialHandle *serial = serialHandle(handle);
    if (bytesWritten)
        *bytesWritten = 0;
    if (!serial || (!buffer && toWrite > 0))
        return FALSE;
    const qint64 totalMs = qint64(serial->timeouts.WriteTotalTimeoutMultiplier) * toWrite
        + serial->timeouts.WriteTotalTimeoutConstant;
    const qint64 limitMs = totalMs > 0 ? totalMs : -1;
    const auto *source = static_cast<const char *>(buffer);
    DWORD done = 0;
    QElapsedTimer clock;
    clock.start();
    // The loop writes first and polls only when the driver takes nothing, either on EAGAIN or on a
    // zero count.
    while (done < toWrite) {
        const ssize_t count = ::write(serial->fd, source + done, toWrite - done);
        if (count > 0) {
            done += DWORD(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return FALSE;
        // For example, a multiplier of 2, 100 bytes and a constant of 50 give 250 ms for the whole
        // write. When that runs out, the call returns TRUE with the partial count.
        if (!waitFor(serial->fd, POLLOUT, remainingMs(clock, limitMs)))
            break; // the write time-out: what went out so far is the result
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

BOOL GetCommConfig(HANDLE handle, COMMCONFIG *config, LPDWORD size)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial || !config || !size)
        return FALSE;
    // A record that is too small fails, with *size telling the caller the 52 bytes needed.
    if (*size < sizeof(COMMCONFIG)) {
        *size = sizeof(COMMCONFIG);
        return FALSE;
    }
    termios attributes {};
    if (::tcgetattr(serial->fd, &attributes) != 0)
        return FALSE;
    *config = COMMCONFIG {};
    config->dwSize = sizeof(COMMCONFIG);
    config->wVersion = 1;
    config->dwProviderSubType = 1; // an RS-232 port
    DCB &dcb = config->dcb;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baudOf(::cfgetospeed(&attributes));
    dcb.fBinary = 1;
    dcb.fParity = (attributes.c_iflag & INPCK) ? 1 : 0;
    dcb.fOutxCtsFlow = (attributes.c_cflag & CRTSCTS) ? 1 : 0;
    // The modem lines are not read back. RTS is reported as handshake or enabled from CRTSCTS
    // alone, and DTR as always enabled.
    dcb.fRtsControl = (attributes.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = (attributes.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (attributes.c_iflag & IXOFF) ? 1 : 0;
    switch (attributes.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    // Anything other than CS5, CS6 or CS7 is reported as 8 data bits.
    default:
        dcb.ByteSize = 8;
        break;
    }
    dcb.Parity = !(attributes.c_cflag & PARENB) ? NOPARITY
        : (attributes.c_cflag & PARODD)         ? ODDPARITY
                                                : EVENPARITY;
    dcb.StopBits = (attributes.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonChar = char(attributes.c_cc[VSTART]);
    dcb.XoffChar = char(attributes.c_cc[VSTOP]);
    *size = sizeof(COMMCONFIG);
    return TRUE;
}

BOOL SetCommConfig(HANDLE handle, COMMCONFIG *config, DWORD size)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial || !config || size < sizeof(COMMCONFIG))
        return FALSE;
    const DCB &dcb = config->dcb;
    speed_t speed = B0;
    // Every setting is checked before tcgetattr, so a rejected record leaves the device unchanged.
    if (!speedOf(dcb.BaudRate, speed) || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > EVENPARITY
        || (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS))
        return FALSE;
    termios attributes {};
    if (::tcgetattr(serial->fd, &attributes) != 0)
        return FALSE;
    ::cfmakeraw(&attributes);
    ::cfsetispeed(&attributes, speed);
    ::cfsetospeed(&attributes, speed);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // For example, ByteSize 7 selects sizes[2], which is CS7. CLOCAL ignores carrier detect, and
    // CREAD turns the receiver on.
    attributes.c_cflag = (attributes.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS))
        | sizes[dcb.ByteSize - 5] | CLOCAL | CREAD;
    if (dcb.Parity != NOPARITY)
        attributes.c_cflag |= PARENB | (dcb.Parity == ODDPARITY ? PARODD : 0);
    if (dcb.StopBits == TWOSTOPBITS)
        attributes.c_cflag |= CSTOPB;
    // A single termios flag covers both CTS output flow and RTS handshake.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        attributes.c_cflag |= CRTSCTS;
    attributes.c_iflag &= ~(IXON | IXOFF | INPCK);
    attributes.c_iflag |= (dcb.fOutX ? IXON : 0) | (dcb.fInX ? IXOFF : 0) | (dcb.fParity ? INPCK : 0);
    // Reads never block in the driver: ReadFile waits with poll() for its own time-outs.
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    if (::tcsetattr(serial->fd, TCSANOW, &attributes) != 0)
        return FALSE;
    // Under handshake the driver drives RTS, so it is set by hand only in the other modes.
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
        setModemLine(serial->fd, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    setModemLine(serial->fd, TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial || !timeouts)
        return FALSE;
    *timeouts = serial->timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial || !timeouts)
        return FALSE;
    serial->timeouts = *timeouts;
    return TRUE;
}

BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT *status)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial)
        return FALSE;
    int input = 0;
    int output = 0;
    // A failed FIONREAD returns FALSE before *errors is touched.
    if (::ioctl(serial->fd, FIONREAD, &input) != 0)
        return FALSE;
    if (errors)
        *errors = 0;
    if (status) {
        *status = COMSTAT {};
        status->cbInQue = DWORD(qMax(0, input));
        // If TIOCOUTQ fails, cbOutQue keeps the 0 from the zeroed status.
        if (::ioctl(serial->fd, TIOCOUTQ, &output) == 0)
            status->cbOutQue = DWORD(qMax(0, output));
    }
    return TRUE;
}

BOOL SetCommMask(HANDLE handle, DWORD eventMask)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial)
        return FALSE;
    // The mask is stored before the wake-up, so the woken wait already sees the new mask.
    serial->eventMask.store(eventMask);
    const eventfd_t one = 1;
    // Writes add to the counter. A change made while no wait runs therefore stays pending, and the
    // next WaitCommEvent returns at once.
    return ::write(serial->wakeFd, &one, sizeof one) == sizeof one ? TRUE : FALSE;
}

BOOL WaitCommEvent(HANDLE handle, LPDWORD eventMask, OVERLAPPED *)
{
    SerialHandle *serial = serialHandle(handle);
    if (!serial || !eventMask)
        return FALSE;
    *eventMask = 0;
    for (;;) {
        epoll_event events[2];
        // At most two events can be ready: the wake counter and the device.
        const int ready = ::epoll_wait(serial->eventsFd, events, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return FALSE;
        bool changed = false;
        bool received = false;
        bool failed = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == serial->wakeFd) {
                eventfd_t count = 0;
                ::read(serial->wakeFd, &count, sizeof count);
                changed = true;
            } else {
                // A readable event and a hang-up can arrive in the same event word, so both are
                // checked.
                received = received || (events[i].events & EPOLLIN);
                failed = failed || (events[i].events & (EPOLLHUP | EPOLLERR));
            }
        }
        // An arrival taken from the set is never dropped, also when the mask changed with it.
        if (received && (serial->eventMask.load() & EV_RXCHAR)) {
            *eventMask = EV_RXCHAR;
            return TRUE;
        }
        // A mask change alone returns TRUE with *eventMask 0. An arrival seen while EV_RXCHAR is
        // off is passed over, and the wait goes on.
        if (changed)
            return TRUE;
        if (failed)
            return FALSE; // the device hung up or failed
    }
}
