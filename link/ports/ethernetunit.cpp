#include "link/ports/ethernetunit.h"

#include "link/ports/portname.h"
#include "link/ports/threadsleeper.h"

#include <QMutexLocker>
#include <QThread>
#include <QUdpSocket>

EthernetUnit::EthernetUnit(quint16 localPort, const QString& portName, bool mode, QObject* parent,
                           quint16 peerPort)
    : SerialPortUnit(portName, mode, parent)
    , m_peerPort(peerPort)
    , m_localPort(localPort)
{
    createWorkerThread(QStringLiteral("thread_") + portName);
}

EthernetUnit::~EthernetUnit()
{
    setOpen(false);
    QUdpSocket* socket = m_socket.data();
    m_socket.clear();
    disposeDevice(socket);
}

quint16 EthernetUnit::localPort() const
{
    return m_localPort;
}

quint16 EthernetUnit::peerPort() const
{
    return m_peerPort;
}

QHostAddress EthernetUnit::peerAddress() const
{
    QMutexLocker locker(&m_peerMutex);
    return m_peerAddress;
}

QByteArray EthernetUnit::wrap(const QByteArray& data)
{
    const quint16 length = static_cast<quint16>(data.size() + 1);
    QByteArray datagram;
    datagram.reserve(data.size() + HEADER_SIZE);
    datagram.append(static_cast<char>(length & 0xFF));
    datagram.append(static_cast<char>((length >> 8) & 0xFF));
    datagram.append(MARKER);
    datagram.append(data);
    return datagram;
}

bool EthernetUnit::unwrap(const QByteArray& datagram, QByteArray& payload)
{
    // The length bytes are not examined: the datagram's own size tells where it ends.
    if (datagram.size() <= 2 || datagram.at(2) != MARKER)
        return false;
    payload = datagram.mid(HEADER_SIZE);
    return true;
}

bool EthernetUnit::open()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return openInOwnThread(); });
    return openInOwnThread();
}

bool EthernetUnit::openInOwnThread()
{
    if (isOpen())
        return false;
    const QStringList pieces = PortName::split(name());
    if (pieces.isEmpty())
        return false;
    QHostAddress address;
    if (!address.setAddress(pieces.last()))
        return false;
    {
        QMutexLocker locker(&m_peerMutex);
        m_peerAddress = address;
    }
    if (!m_socket) {
        auto* socket = new QUdpSocket;
        // Exclusive: a port that another program holds must make the opening fail.
        if (!socket->bind(QHostAddress::AnyIPv4, m_localPort, QUdpSocket::DontShareAddress)) {
            delete socket;
            return false;
        }
        m_socket = socket;
    }
    setOpen(true);
    connect(m_socket.data(), &QUdpSocket::readyRead, this, &EthernetUnit::onReadyRead, Qt::UniqueConnection);
    return true;
}

void EthernetUnit::takeFromSocket()
{
    // At least one read, also when nothing seems to wait: Qt announces no further datagram until a
    // read follows an announcement, and an announced datagram may have been taken by a read already.
    do {
        if (!m_socket)
            return;
        const qint64 size = m_socket->pendingDatagramSize();
        Datagram datagram{QByteArray(static_cast<int>(size >= 0 ? size : kMaxDatagram), Qt::Uninitialized), QHostAddress()};
        // An empty datagram is taken away too, so it cannot hold up the ones behind it.
        const qint64 got = m_socket->readDatagram(datagram.bytes.data(), datagram.bytes.size(), &datagram.sender);
        if (got < 0)
            return;
        if (m_keptBytes + got > kKeptBytesLimit)
            continue;
        datagram.bytes.truncate(static_cast<int>(got));
        m_keptBytes += datagram.bytes.size();
        m_datagrams.append(datagram);
    } while (m_socket && m_socket->hasPendingDatagrams());
}

bool EthernetUnit::hasPendingDatagram() const
{
    return !m_datagrams.isEmpty() || (m_socket && m_socket->hasPendingDatagrams());
}

bool EthernetUnit::takeDatagram(QByteArray& payload)
{
    if (m_datagrams.isEmpty() && m_socket && m_socket->hasPendingDatagrams())
        takeFromSocket();
    if (m_datagrams.isEmpty())
        return false;
    const Datagram datagram = m_datagrams.takeFirst();
    m_keptBytes -= datagram.bytes.size();
    if (!datagram.sender.isEqual(peerAddress(), QHostAddress::ConvertV4MappedToIPv4))
        return false;
    return unwrap(datagram.bytes, payload);
}

QByteArray EthernetUnit::read(int maxSize, int timeoutMs)
{
    if (callFromOtherThread())
        return callInOwnThread<QByteArray>([=] { return read(maxSize, timeoutMs); });
    Q_UNUSED(maxSize)
    if (!m_socket || timeoutMs < 0)
        return QByteArray();
    QByteArray payload;
    if (timeoutMs == 0) {
        if (!hasPendingDatagram())
            m_socket->waitForReadyRead(5);
        if (!m_socket || !takeDatagram(payload))
            return QByteArray();
        emit readed(payload);
        return payload;
    }
    // One attempt, however long the time-out: every datagram that is there now, each checked
    // and stripped of its own header.
    ThreadSleeper::msleep(5);
    if (!hasPendingDatagram())
        m_socket->waitForReadyRead(5);
    bool accepted = false;
    while (m_socket && hasPendingDatagram()) {
        QByteArray piece;
        if (takeDatagram(piece)) {
            payload += piece;
            accepted = true;
        }
    }
    if (!accepted)
        return QByteArray();
    emit readed(payload);
    return payload;
}

int EthernetUnit::write(const QByteArray& data)
{
    if (callFromOtherThread())
        return callInOwnThread<int>([=] { return write(data); }, -1);
    if (!m_socket)
        return -1;
    const qint64 sent = m_socket->writeDatagram(wrap(data), peerAddress(), m_peerPort);
    if (sent < 0)
        return -1;
    m_socket->waitForBytesWritten(1000);
    return data.size();
}

bool EthernetUnit::hasData()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return hasData(); });
    // A pending datagram counts even when it is empty.
    return m_socket && (hasPendingDatagram() || m_socket->bytesAvailable() > 0);
}

void EthernetUnit::setMode(bool mode)
{
    if (mode == this->mode())
        return;
    SerialPortUnit::setMode(mode);
    // Timer-free from now on: what waits in the unit is announced at once.
    if (!mode)
        runInOwnThread([this] { onReadyRead(); });
}

bool EthernetUnit::announcesData() const
{
    return true;
}

int EthernetUnit::portAddress() const
{
    return PortName::ETHERNET_PORT_ADDRESS;
}

void EthernetUnit::release()
{
    deleteLater();
}

void EthernetUnit::onReadyRead()
{
    takeFromSocket();
    if (m_datagrams.isEmpty())
        return;
    if (mode()) {
        emit readyRead();
        return;
    }
    // Every datagram now; the data leave through readed().
    while (m_socket && !m_datagrams.isEmpty())
        read(0, 0);
}
