#pragma once

#include "link/ports/serialportunit.h"

#include <QAbstractSocket>
#include <QPointer>

class QTcpSocket;

// A port of kind "IP2COM": a TCP connection to an IP-to-serial converter ("IP2COM\10.0.0.5",
// "IP2COM\10.0.0.5:4001"; port 1007 when the name gives none). NP bytes travel unchanged; the
// unit sends one 0x02 right after connecting. There is no reconnection: the unit deletes itself
// when its connection closes from either side, also on a reset by the peer; the next capture
// of the name connects a new unit.
//
// The socket is created and used only in the unit's own worker thread; calls from other
// threads are carried there with blocking queued invocations.
class Ip2ComUnit : public SerialPortUnit
{
    Q_OBJECT
    Q_PROPERTY(bool ip2com_is_open_state READ isOpen)
public:
    static constexpr quint16 DEFAULT_TCP_PORT = 1007;
    static constexpr int CONNECT_TIMEOUT_MS = 2000;
    static constexpr char CONNECT_BYTE = 0x02;

    Ip2ComUnit(const QString& portName, bool mode);
    ~Ip2ComUnit() override;

    quint16 tcpPort() const;
    // The converter's TCP port a port name asks for: the number after a single ":" of the
    // address part (0x.. hexadecimal, 0.. octal, else decimal; cut to 16 bits), 1007 when there
    // is none or it reads as 0.
    static quint16 tcpPortOfName(const QString& portName);

    bool announcesData() const override;

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray& data) override;
    bool hasData() override;
    void setMode(bool mode) override;
    int portAddress() const override;
    bool open() override;
    void release() override;

    void socketStateChanged(QAbstractSocket::SocketState state);
    void onReadyRead();

private slots:
    bool openInOwnThread();

private:
    int writeToSocket(const QByteArray& data);
    QByteArray takeAvailable(int waitMs);
    void connectReadyRead(bool connected);

    const quint16 m_tcpPort;
    QPointer<QTcpSocket> m_socket;
    bool m_releasing = false;
};
