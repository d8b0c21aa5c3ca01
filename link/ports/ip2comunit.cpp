/*
 * Runs one TCP connection to a converter in a worker thread named after the port. open() connects,
 * sends the greeting byte and subscribes to the socket's state changes and data. A closing or
 * unconnected state leads to release(), which marks the unit closed and deletes it. Reads take
 * everything buffered and also emit it through readed(). In mode false, readyRead triggers
 * onReadyRead(), which pushes data out through that signal.
 */
#include "link/ports/ip2comunit.h"

#include "link/ports/portname.h"
#include "link/ports/threadsleeper.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>

namespace {
// Wall-clock milliseconds since start, as an absolute difference (clock steps do not hang a read).
qint64 elapsedSince(qint64 startMs)
{
    return qAbs(QDateTime::currentMSecsSinceEpoch() - startMs);
}
} // namespace

Ip2ComUnit::Ip2ComUnit(const QString& portName, bool mode)
    : SerialPortUnit(portName, mode, nullptr)
    , m_tcpPort(tcpPortOfName(portName))
{
    createWorkerThread(QStringLiteral("thread_") + portName);
}

Ip2ComUnit::~Ip2ComUnit()
{
    setOpen(false);
    QTcpSocket* socket = m_socket.data();
    m_socket.clear();
    disposeDevice(socket);
}

quint16 Ip2ComUnit::tcpPort() const
{
    return m_tcpPort;
}

quint16 Ip2ComUnit::tcpPortOfName(const QString& portName)
{
    const QStringList parts = PortName::lastPiece(portName).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return DEFAULT_TCP_PORT;
    // Base 0: "0x" hexadecimal, a leading "0" octal, otherwise decimal; no number reads as 0.
    const quint16 port = static_cast<quint16>(parts.at(1).toUInt(nullptr, 0) & 0xFFFF);
    return port == 0 ? DEFAULT_TCP_PORT : port;
}

bool Ip2ComUnit::open()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return openInOwnThread(); });
    return openInOwnThread();
}

bool Ip2ComUnit::openInOwnThread()
{
    // A unit that is being released never reconnects; the next capture of the name needs a new
    // unit.
    if (isOpen() || m_releasing)
        return false;
    // The host is the text before the first ':'; only an IPv4 literal passes, so a host name fails
    // here.
    const QString host = PortName::lastPiece(name()).section(QLatin1Char(':'), 0, 0);
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;

    auto* socket = new QTcpSocket;
    socket->abort();
    socket->connectToHost(address, m_tcpPort, QIODevice::ReadWrite);
    // This blocks the worker thread for up to 2000 ms; on failure m_socket stays null and the unit
    // stays closed.
    if (!socket->waitForConnected(CONNECT_TIMEOUT_MS)) {
        socket->abort();
        delete socket;
        return false;
    }
    // m_socket and the open flag are set before the greeting, because writeToSocket() refuses when
    // there is no connected socket.
    m_socket = socket;
    setOpen(true);
    writeToSocket(QByteArray(1, CONNECT_BYTE));
    connect(socket, &QAbstractSocket::stateChanged, this, &Ip2ComUnit::socketStateChanged, Qt::AutoConnection);
    connect(socket, &QTcpSocket::readyRead, this, &SerialPortUnit::readyRead);
    // With mode false, onReadyRead() reads at once; readyRead is forwarded in either mode.
    connectReadyRead(!mode());
    // Closed while the greeting went out: the state change came before we listened to it.
    if (socket->state() != QAbstractSocket::ConnectedState)
        release();
    return true;
}

void Ip2ComUnit::socketStateChanged(QAbstractSocket::SocketState state)
{
    // An orderly close passes the closing state; a reset by the peer goes straight to unconnected.
    if (state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState)
        release();
}

void Ip2ComUnit::connectReadyRead(bool connected)
{
    if (!m_socket)
        return;
    // Disconnecting first keeps repeated calls from stacking duplicate connections.
    disconnect(m_socket.data(), &QTcpSocket::readyRead, this, &Ip2ComUnit::onReadyRead);
    if (connected)
        connect(m_socket.data(), &QTcpSocket::readyRead, this, &Ip2ComUnit::onReadyRead, Qt::AutoConnection);
}

QByteArray Ip2ComUnit::takeAvailable(int waitMs)
{
    if (m_socket->bytesAvailable() <= 0)
        m_socket->waitForReadyRead(waitMs);
    // The socket may have closed (and the unit been released) while it waited.
    if (!m_socket)
        return QByteArray();
    const QByteArray data = m_socket->readAll();
    // Every non-empty read is reported here, whether it came from polling or from onReadyRead().
    if (!data.isEmpty())
        emit readed(data);
    return data;
}

QByteArray Ip2ComUnit::read(int maxSize, int timeoutMs)
{
    if (callFromOtherThread())
        return callInOwnThread<QByteArray>([=] { return read(maxSize, timeoutMs); });
    // All buffered bytes are returned, whatever maxSize is.
    Q_UNUSED(maxSize)
    if (!m_socket || timeoutMs < 0)
        return QByteArray();
    if (timeoutMs == 0)
        return takeAvailable(5);
    // Each pass sleeps 5 ms and waits up to 5 ms more, so a 100 ms timeout gives about ten tries.
    // The first data ends the loop, and a socket lost meanwhile ends it empty.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    while (m_socket && elapsedSince(start) < timeoutMs) {
        ThreadSleeper::msleep(5);
        if (!m_socket)
            break;
        const QByteArray data = takeAvailable(5);
        if (!data.isEmpty())
            return data;
    }
    return QByteArray();
}

int Ip2ComUnit::writeToSocket(const QByteArray& data)
{
    // The result is -1 when there is no connected socket. Otherwise it is the count that write()
    // accepted, which may still be waiting after the 1000 ms wait.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    const qint64 written = m_socket->write(data);
    if (m_socket)
        m_socket->waitForBytesWritten(1000);
    return written < 0 ? -1 : static_cast<int>(written);
}

int Ip2ComUnit::write(const QByteArray& data)
{
    if (callFromOtherThread())
        return callInOwnThread<int>([=] { return write(data); }, -1);
    return writeToSocket(data);
}

bool Ip2ComUnit::hasData()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return hasData(); });
    return m_socket && m_socket->bytesAvailable() > 0;
}

void Ip2ComUnit::setMode(bool mode)
{
    // On a closed unit the mode is left unchanged.
    if (!isOpen())
        return;
    SerialPortUnit::setMode(mode);
    runInOwnThread([this, mode] { connectReadyRead(!mode); });
}

bool Ip2ComUnit::announcesData() const
{
    return true;
}

int Ip2ComUnit::portAddress() const
{
    return PortName::IP2COM_PORT_ADDRESS;
}

void Ip2ComUnit::release()
{
    if (callFromOtherThread()) {
        // This is queued, not blocking: a caller in another thread returns before the release
        // happens.
        QMetaObject::invokeMethod(this, "release", Qt::QueuedConnection);
        return;
    }
    // Closing and unconnected states both call release(); the flag makes only the first one act.
    if (m_releasing)
        return;
    m_releasing = true;
    setOpen(false);
    // Deletion fires destroyed, through which the factory drops this unit.
    deleteLater();
}

void Ip2ComUnit::onReadyRead()
{
    // The data leaves through readed(); the return value is not needed.
    read(0, 0);
}
