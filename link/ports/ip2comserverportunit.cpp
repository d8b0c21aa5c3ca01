#include "link/ports/ip2comserverportunit.h"

#include "link/ports/portname.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

Ip2ComServerPortUnit::Ip2ComServerPortUnit(const QString& portName, bool mode, quint16 listenPort)
    : SerialPortUnit(portName, mode, nullptr)
    , m_listenPort(listenPort)
{
    QThread* thread = createWorkerThread(QStringLiteral("thread_Ip2ComServerPortUnit"));

    auto* server = new QTcpServer;
    server->moveToThread(thread);
    server->setMaxPendingConnections(1);
    connect(server, &QTcpServer::newConnection, this, &Ip2ComServerPortUnit::onNewTcpConnection,
            Qt::QueuedConnection);
    m_server = server;

    QMetaObject::invokeMethod(this, "onStartListenTcpServer", Qt::QueuedConnection);
}

Ip2ComServerPortUnit::~Ip2ComServerPortUnit()
{
    // The client socket is the server's child and goes with it.
    QTcpServer* server = m_server.data();
    m_server.clear();
    disposeObject(server);
}

quint16 Ip2ComServerPortUnit::serverPort() const
{
    return m_serverPort.loadRelaxed();
}

bool Ip2ComServerPortUnit::hasClient() const
{
    return m_hasClient.loadRelaxed() != 0;
}

void Ip2ComServerPortUnit::onStartListenTcpServer()
{
    // A port that cannot be bound leaves the unit without clients; nothing more to do.
    if (m_server && m_server->listen(QHostAddress::AnyIPv4, m_listenPort))
        m_serverPort.storeRelaxed(m_server->serverPort());
}

void Ip2ComServerPortUnit::onNewTcpConnection()
{
    if (m_client || !m_server)
        return; // one client at a time: the new connection waits in the server
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Gone while it waited: it would never report its end.
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        m_hasClient.storeRelaxed(1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater, Qt::QueuedConnection);
        connect(socket, &QObject::destroyed, this, &Ip2ComServerPortUnit::onTcpSocketDestroyed,
                Qt::QueuedConnection);
        connect(socket, &QTcpSocket::readyRead, this, &SerialPortUnit::readyRead);
        emit ip2comModeEnabled(true);
        // Bytes that came while the connection waited announce nothing more.
        if (socket->bytesAvailable() > 0)
            emit readyRead();
        return;
    }
}

void Ip2ComServerPortUnit::onTcpSocketDestroyed()
{
    m_client.clear();
    m_hasClient.storeRelaxed(0);
    emit ip2comModeEnabled(false);
    // Qt accepts no further connection while one waits; take the waiting one now, which
    // also lets the server accept again.
    onNewTcpConnection();
}

QByteArray Ip2ComServerPortUnit::read(int maxSize, int timeoutMs)
{
    if (callFromOtherThread())
        return callInOwnThread<QByteArray>([=] { return read(maxSize, timeoutMs); });
    if (!m_client)
        return QByteArray();
    if (m_client->bytesAvailable() <= 0)
        m_client->waitForReadyRead(5);
    return m_client ? m_client->readAll() : QByteArray();
}

int Ip2ComServerPortUnit::write(const QByteArray& data)
{
    if (callFromOtherThread())
        return callInOwnThread<int>([=] { return write(data); }, 0);
    if (!m_client)
        return 0;
    const qint64 written = m_client->write(data);
    if (m_client)
        m_client->waitForBytesWritten(1000);
    return static_cast<int>(written);
}

bool Ip2ComServerPortUnit::hasData()
{
    if (callFromOtherThread())
        return callInOwnThread<bool>([this] { return hasData(); });
    return m_client && m_client->bytesAvailable() > 0;
}

QString Ip2ComServerPortUnit::portName() const
{
    return name();
}

void Ip2ComServerPortUnit::setPortName(const QString&)
{
}

bool Ip2ComServerPortUnit::announcesData() const
{
    return true;
}

int Ip2ComServerPortUnit::portAddress() const
{
    return PortName::IP2COM_SERVER_PORT_ADDRESS;
}

bool Ip2ComServerPortUnit::open()
{
    return true;
}

void Ip2ComServerPortUnit::release()
{
}
