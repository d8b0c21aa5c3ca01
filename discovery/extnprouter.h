#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include "link/np/nppacket.h"

class QThread;

namespace np {
namespace network {
class NpManager;
class NpNetwork;
class TarvexNpDevice;
} // namespace network
} // namespace np

// Downloads routing tables into the stations of an NP network: computes each station's table
// (the connector through which every address is reached) and its neighbour record from the
// model's cabling, and writes them station by station, nearest first, as acknowledged
// external requests of the NP manager. Runs in its own thread "thread_ExtNpRouter"; all
// devices stay blocked while it runs. One router serves one download and then deletes itself
// and its thread.
class ExtNpRouter : public QObject
{
    Q_OBJECT
public:
    static constexpr int ChunkEntries = 28;
    static constexpr int TableSize = 254;
    static constexpr int MaxResends = 3;
    static constexpr int RoutingPort = 15;

    // Entry codes of a routing table.
    static constexpr char ThroughA = 0x01;
    static constexpr char ThroughB = 0x02;
    static constexpr char ThroughRadio = 0x03;
    static constexpr char OwnAddress = 0x0F;
    static constexpr char Unreachable = char(0xFF);

    // The router moves itself into its own thread, so it takes no parent.
    explicit ExtNpRouter(np::network::NpNetwork *network);
    ~ExtNpRouter() override;

    // Percent of the queued stations taken so far; 0 while no station is queued. Any thread.
    quint8 progress() const;

signals:
    void sendPacket(NpPacket packet, bool wait);
    void routingFinished(bool ok);

public slots:
    void onBegin();
    void onRepeat();
    void onCancel();
    void onPacketResponsed(NpPacket packet, bool ok);

private:
    // The addresses reached through a connector of the station, each with its hop count on the
    // shortest way there (every station is walked once, so rings end).
    QMap<quint8, int> checkDirection(np::network::TarvexNpDevice *station, const QString &direction);
    void computeTables(np::network::TarvexNpDevice *station);
    void buildQueue();
    bool sendNext();
    void makeTablePacket(bool first);
    void makeNeighbourPacket(const QByteArray &record);
    void makeFrame(const QByteArray &payload);
    void lockNetwork();
    void unlockNetwork();
    void finish();
    void abort();

    QPointer<np::network::NpNetwork> m_network;
    QList<QSharedPointer<np::network::TarvexNpDevice>> m_devices;
    QSharedPointer<np::network::NpManager> m_manager;
    QList<QPair<quint8, QByteArray>> m_queue;
    QMap<quint8, QByteArray> m_neighbourRecords;
    quint8 m_currentAddress = 255;
    QByteArray m_tableRest;
    QByteArray m_currentRecord;
    qint8 m_retryCount = 0;
    quint8 m_gatewayAddress = 0; // 0: no station at hop distance 1
    int m_total = 0;
    NpPacket m_currentFrame;
    QThread *m_thread;
    mutable QMutex m_mutex;
    bool m_finished = false;
};
