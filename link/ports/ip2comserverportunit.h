#pragma once

#include "link/ports/serialportunit.h"

#include <QAtomicInteger>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QThread;

// The agent's own IP-to-serial endpoint "ip2com_server": listens on TCP port 1007 of every
// local IPv4 address and serves one client at a time; ip2comModeEnabled(true) when a client is
// taken on, false when its socket is gone. A connection that arrives meanwhile waits and is
// taken on when the client is lost. Not made by a factory and not in the port registry.
class Ip2ComServerPortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    static constexpr quint16 DEFAULT_TCP_PORT = 1007;

    // listenPort other than 1007 (0 for any free port) is for tests.
    Ip2ComServerPortUnit(const QString& portName, bool mode, quint16 listenPort = DEFAULT_TCP_PORT);
    ~Ip2ComServerPortUnit() override;

    // The TCP port the server listens on; 0 until it listens (or when it cannot).
    quint16 serverPort() const;
    // Whether a client is taken on now.
    bool hasClient() const;

    bool announcesData() const override;

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray& data) override;
    bool hasData() override;
    QString portName() const override;
    void setPortName(const QString& name) override;
    int portAddress() const override;
    bool open() override;
    void release() override;

    void onNewTcpConnection();
    void onTcpSocketDestroyed();
    void onStartListenTcpServer();

signals:
    void ip2comModeEnabled(bool enabled);

private:
    QPointer<QTcpServer> m_server;
    QPointer<QTcpSocket> m_client;
    const quint16 m_listenPort;
    QAtomicInteger<quint16> m_serverPort{0};
    QAtomicInt m_hasClient{0};
};
