#pragma once

#include "foundation/lifeline.h"
#include "link/ports/guardedunit.h"
#include "link/ports/portfactory.h"

#include <QMap>
#include <QMutex>

class EthernetUnit;

// Creates ETHERNET units by port name and gives each its own local UDP port: the first of
// 65000 to 65099 that none of its live units uses. The converter's port (65000) and the local
// range can be changed before the first unit is made (tests run several factories at once).
class EthernetFactory : public PortFactory
{
    Q_OBJECT
public:
    static constexpr quint16 FIRST_LOCAL_PORT = 65000;
    static constexpr int LOCAL_PORT_COUNT = 100;

    explicit EthernetFactory(QObject* parent = nullptr);
    ~EthernetFactory() override;

    void setLocalPortRange(quint16 firstPort, int count);
    void setPeerPort(quint16 port);

    SerialPortUnit* createPort(const QString& portName) override;
    // The address part of the last port that was created ("" before the first).
    QString lastAddress();

public slots:
    void portDestroyed(QObject* object);

private:
    // Units end in their own threads and tell the factory through it.
    Lifeline<EthernetFactory> m_lifeline{this};
    QMutex m_mutex;
    QString m_lastAddress;
    // The local port is kept here: a unit of another thread may be half destroyed.
    struct Entry : GuardedUnit<EthernetUnit>
    {
        Entry() = default;
        Entry(EthernetUnit* unit, quint16 port);
        quint16 localPort = 0;
    };
    QMap<QString, Entry> m_units;
    quint16 m_firstLocalPort = FIRST_LOCAL_PORT;
    int m_localPortCount = LOCAL_PORT_COUNT;
    quint16 m_peerPort;
};
