#pragma once

#include "link/ports/serialportunit.h"

#include <QHostAddress>
#include <QPointer>

class QUdpSocket;

// A port of kind "ETHERNET": NP bytes in UDP datagrams exchanged with a converter on the local
// network ("ETHERNET\192.168.0.7"). Every datagram is the length n + 1 (two bytes, low byte
// first), the marker 0x33 and n NP bytes; requests go to port 65000 of the converter from the
// local port the factory chose. Only datagrams whose sender is the converter's address are
// taken; any other host could otherwise inject answers and traps.
//
// The socket is created and used only in the unit's own worker thread; calls from other threads
// are carried there with blocking queued invocations. Datagrams are taken from the socket as it
// announces them (Qt announces no more until the announced one is read) and wait in the unit for
// the reads; in synchronous mode their arrival is announced by readyRead().
class EthernetUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    static constexpr quint16 DEFAULT_PEER_PORT = 65000;
    static constexpr char MARKER = 0x33;
    static constexpr int HEADER_SIZE = 3;

    EthernetUnit(quint16 localPort, const QString& portName, bool mode, QObject* parent = nullptr,
                 quint16 peerPort = DEFAULT_PEER_PORT);
    ~EthernetUnit() override;

    quint16 localPort() const;
    quint16 peerPort() const;
    QHostAddress peerAddress() const;

    // The datagram that carries data: L = n + 1 (16 bits, low byte first), 0x33, the data.
    static QByteArray wrap(const QByteArray& data);
    // The payload of a datagram that passes the check (more than 2 bytes, 0x33 in byte 2);
    // false for any other.
    static bool unwrap(const QByteArray& datagram, QByteArray& payload);

    bool announcesData() const override;

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray& data) override;
    bool hasData() override;
    void setMode(bool mode) override;
    int portAddress() const override;
    bool open() override;
    void release() override;

    // The socket announced datagrams: taken into the unit; in timer-free mode (mode false) read
    // at once, their data leaving through readed().
    void onReadyRead();

private slots:
    bool openInOwnThread();

private:
    struct Datagram
    {
        QByteArray bytes;
        QHostAddress sender;
    };
    // Datagrams kept at most (bytes); a flood beyond is dropped as the system's buffer would.
    static constexpr int kKeptBytesLimit = 256 * 1024;
    // The largest UDP payload: the room for a datagram whose size is not known yet.
    static constexpr int kMaxDatagram = 65507;

    // Moves every datagram the socket holds into the unit (see onReadyRead()).
    void takeFromSocket();
    bool hasPendingDatagram() const;
    // Takes the next datagram; true with its payload when it passes the sender and marker checks.
    bool takeDatagram(QByteArray& payload);

    QPointer<QUdpSocket> m_socket;
    QList<Datagram> m_datagrams;
    int m_keptBytes = 0;
    const quint16 m_peerPort;
    const quint16 m_localPort;
    mutable QMutex m_peerMutex;
    QHostAddress m_peerAddress;
};
