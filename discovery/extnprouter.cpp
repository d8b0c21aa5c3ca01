/*
 * Computes routing tables for the stations of an NP network and downloads them through the NP
 * manager. onBegin checks the network, wires sendPacket to the manager's external request and the
 * manager's response back to onPacketResponsed, then calls onRepeat. onRepeat blocks every device,
 * queues one table per station, nearest first, and sends the first frame. Each accepted reply
 * makes sendNext emit the next frame: per station a first chunk starting at its gateway's entry,
 * then the whole table from entry 1 in chunks, then its neighbour record. Exhausted resends,
 * cancel or an empty queue lead to finish, which unblocks the devices and deletes the router.
 */
#include "discovery/extnprouter.h"

#include <QCoreApplication>
#include <QQueue>
#include <QSet>
#include <QThread>

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

using np::network::NpManager;
using np::network::NpNetwork;
using np::network::TarvexNpDevice;
using qel_core::network::Connection;

namespace {
// A transit connector name and the table code written for addresses reached through it; its
// position in kDirections is also its byte in the neighbour record (1 + index).
struct Direction
{
    const char *name;
    char code;
};
// In this order: where two directions reach an address equally near, the later one wins.
const Direction kDirections[] = {{"np_a", ExtNpRouter::ThroughA}, {"np_b", ExtNpRouter::ThroughB},
    {"np_radio", ExtNpRouter::ThroughRadio}};

// The position of a transit connector in kDirections; -1 for any other connector.
int directionIndex(const QString &name)
{
    for (int i = 0; i < int(sizeof(kDirections) / sizeof(kDirections[0])); ++i) {
        if (name == QLatin1String(kDirections[i].name))
            return i;
    }
    return -1;
}

// Debug record tagged with the router's class name and the calling operation.
void logDebug(const char *operation, const QString &text)
{
    LogSystem::instance()->debug(QStringLiteral("ExtNpRouter::") + QLatin1String(operation), text);
}

// The NP station on the far end of a peer connector, or null.
TarvexNpDevice *peerDevice(const QPointer<QObject> &peer, Connection **connector)
{
    // *connector receives the far connector even when its owner is no station; it is null when the
    // peer is no Connection or has gone.
    Connection *c = qobject_cast<Connection *>(peer.data());
    *connector = c;
    return c ? qobject_cast<TarvexNpDevice *>(c->owner()) : nullptr;
}
} // namespace

// Creates its own thread and moves itself into it, so queued calls of its slots run there;
// NpPacket is registered so it can travel through queued signals.
ExtNpRouter::ExtNpRouter(NpNetwork *network)
    : QObject(nullptr)
    , m_network(network)
    , m_thread(new QThread)
{
    qRegisterMetaType<NpPacket>("NpPacket");
    m_thread->setObjectName(QStringLiteral("thread_ExtNpRouter"));
    // Queued, so the thread object is deleted by the event loop of the thread it lives in, after
    // its own loop has ended.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater, Qt::QueuedConnection);
    moveToThread(m_thread);
    // The thread object is deleted where an event loop runs, also when the caller has none.
    if (QCoreApplication::instance())
        m_thread->moveToThread(QCoreApplication::instance()->thread());
    m_thread->start(QThread::InheritPriority);
}

ExtNpRouter::~ExtNpRouter()
{
    // The router is deleted in its own thread through finish's deleteLater; quitting the loop then
    // lets finished delete the thread object.
    m_thread->quit();
}

quint8 ExtNpRouter::progress() const
{
    QMutexLocker lock(&m_mutex);
    if (m_total <= 0)
        return 0;
    // An entry leaves the queue when its station's first frame goes out: with 4 queued and 3 left
    // this gives (4 - 3) * 100 / 4 = 25. The mutex is needed because other threads read this while
    // sendNext takes entries.
    return quint8((m_total - m_queue.size()) * 100 / m_total);
}

// ---- the download ----

void ExtNpRouter::onBegin()
{
    // After finish the router only waits for deletion, so late calls do nothing.
    if (m_finished)
        return;
    // Only a network whose protocol is "NP" is routed; anything else ends at once with failure.
    if (!m_network || m_network->protocol() != QLatin1String("NP")) {
        emit routingFinished(false);
        finish();
        return;
    }
    m_manager = m_network->npManager();
    m_devices = m_network->npDevices();
    if (!m_manager || m_devices.isEmpty()) {
        emit routingFinished(false);
        finish();
        return;
    }
    // UniqueConnection keeps a second onBegin from doubling the frames sent and the responses
    // handled.
    connect(this, &ExtNpRouter::sendPacket, m_manager.data(), &NpManager::sendExternNpRequest,
        Qt::UniqueConnection);
    connect(m_manager.data(), &NpManager::receivedExternNpResponse, this, &ExtNpRouter::onPacketResponsed,
        Qt::UniqueConnection);
    onRepeat();
}

void ExtNpRouter::onRepeat()
{
    if (m_finished)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // A repeat starts from scratch: the queue, the records and the current frame are dropped
        // and rebuilt from the model as it is now.
        m_queue.clear();
    }
    m_neighbourRecords.clear();
    // 255 lies outside 1..TableSize, so the first sendNext sends no neighbour record and takes the
    // first queued table.
    m_currentAddress = 255;
    m_currentFrame.reset();
    lockNetwork();
    buildQueue();
    // false here means no station had both a hop distance and working state, so there is nothing
    // to download.
    if (!sendNext()) {
        emit routingFinished(false);
        finish();
    }
}

void ExtNpRouter::onCancel()
{
    if (m_finished)
        return;
    // finish only schedules deletion, so the signal can still be emitted after it.
    finish();
    emit routingFinished(false);
}

void ExtNpRouter::onPacketResponsed(NpPacket packet, bool ok)
{
    // m_currentAddress 0 marks that sendNext found nothing left, so any response after that is
    // ignored.
    if (m_finished || m_currentAddress == 0)
        return;
    const NpPacket &frame = m_currentFrame;
    // An acknowledged response comes from the station: its source is the frame's destination, and
    // its source port is the frame's destination port. A failed one carries the frame's own
    // source, destination and destination port. Any other packet belongs to another request.
    const bool matches = ok ? packet.sourceNetworkAddress() == frame.destinationNetworkAddress()
            && packet.destinationNetworkAddress() == frame.sourceNetworkAddress()
            && packet.sourcePortAddress() == frame.destinationPortAddress()
                            : packet.sourceNetworkAddress() == frame.sourceNetworkAddress()
            && packet.destinationNetworkAddress() == frame.destinationNetworkAddress()
            && packet.destinationPortAddress() == frame.destinationPortAddress();
    if (!matches)
        return;
    // An accepted reply must carry the frame's first three payload bytes: 0x01, the start address
    // and the count. Then the retry count is cleared and the next frame goes out. When nothing is
    // left, the download ends with success.
    if (ok && packet.payload().left(3) == frame.payload().left(3)) {
        m_retryCount = 0;
        if (!sendNext()) {
            emit routingFinished(true);
            finish();
        }
        return;
    }
    // The frame is resent at most MaxResends times: the first send plus three resends, and the
    // fourth failure aborts the whole download.
    if (m_retryCount >= MaxResends) {
        abort();
        return;
    }
    ++m_retryCount;
    emit sendPacket(m_currentFrame, true);
}

void ExtNpRouter::abort()
{
    m_currentAddress = 255;
    m_tableRest.clear();
    m_currentFrame.reset();
    emit routingFinished(false);
    finish();
}

void ExtNpRouter::finish()
{
    // Setting the flag first makes every slot return at once from now on, even before the deferred
    // deletion runs.
    m_finished = true;
    unlockNetwork();
    // The devices and the manager run timers in the model's thread; should the references held
    // here be their last ones (the network went away meanwhile), they are let go there.
    QObject *model = m_manager.data();
    if (!model && !m_devices.isEmpty())
        model = m_devices.first().data();
    if (model)
        QMetaObject::invokeMethod(
            model, [devices = std::move(m_devices), manager = std::move(m_manager)] {}, Qt::QueuedConnection);
    deleteLater();
}

void ExtNpRouter::lockNetwork()
{
    // Every device of the network is blocked, not only the queued stations; unlockNetwork undoes
    // it for the same list.
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(m_devices)) {
        logDebug("lockNetwork", QStringLiteral("Blocking device: ") + d->addressString());
        d->setBlocked(true);
    }
}

void ExtNpRouter::unlockNetwork()
{
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(m_devices)) {
        logDebug("unlockNetwork", QStringLiteral("Unblocking device: ") + d->addressString());
        d->setBlocked(false);
    }
}

// ---- tables ----

void ExtNpRouter::buildQueue()
{
    // Working stations with a hop distance, nearest first, in the network's device order
    // (ascending id) within one distance.
    QList<QSharedPointer<TarvexNpDevice>> left;
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(m_devices)) {
        // Stations at hop distance 0, or not working, get no table.
        if (d->hopDistance() > 0 && d->isWork())
            left.append(d);
    }
    m_gatewayAddress = 0;
    // Each pass takes the stations at distance h in list order, so all stations at distance 1 are
    // done before any further one. The gateway used by later neighbour records is therefore final
    // by then. With several stations at distance 1, the last one in device order is the gateway.
    // Stations whose distance is not below 255 are never queued.
    for (int h = 1; !left.isEmpty() && h < 255; ++h) {
        for (int i = 0; i < left.size();) {
            TarvexNpDevice *station = left.at(i).data();
            if (station->hopDistance() != h) {
                ++i;
                continue;
            }
            if (h == 1)
                m_gatewayAddress = station->networkAddress();
            computeTables(station);
            left.removeAt(i);
        }
    }
    QMutexLocker lock(&m_mutex);
    // The total is fixed once here, so progress measures against the full queue.
    m_total = m_queue.size();
}

void ExtNpRouter::computeTables(TarvexNpDevice *station)
{
    const quint8 address = station->networkAddress();
    // One byte per address 0..TableSize, each Unreachable until some direction reaches it.
    QByteArray table(TableSize + 1, Unreachable);
    QMap<quint8, int> nearest;
    for (const Direction &direction : kDirections) {
        const QMap<quint8, int> reached = checkDirection(station, QLatin1String(direction.name));
        for (auto it = reached.constBegin(); it != reached.constEnd(); ++it) {
            auto best = nearest.find(it.key());
            // A later direction replaces an earlier one when it needs fewer or equally many hops.
            // If np_a and np_radio both reach 7 in 2 hops, entry 7 becomes ThroughRadio.
            if (best != nearest.end() && best.value() < it.value())
                continue;
            nearest.insert(it.key(), it.value());
            table[it.key()] = direction.code;
        }
    }
    table[address] = OwnAddress;
    // Dropping byte 0 leaves TableSize entries, so address n sits at position n - 1.
    table.remove(0, 1);
    {
        QMutexLocker lock(&m_mutex);
        m_queue.append(qMakePair(address, table));
    }

    // Neighbour record: byte 0 is the gateway address (1 when none applies). Bytes 1 to 3 hold the
    // addresses of the stations on np_a, np_b and np_radio, with 0xFF where no station is
    // attached.
    QByteArray record(4, Unreachable);
    record[0] = 1;
    const QList<QSharedPointer<Connection>> connectors = station->connections();
    for (const QSharedPointer<Connection> &c : connectors) {
        if (!c)
            continue;
        const QList<QPointer<QObject>> peers = c->connectedObjects();
        for (const QPointer<QObject> &peer : peers) {
            Connection *far = nullptr;
            TarvexNpDevice *device = peerDevice(peer, &far);
            if (!device)
                continue;
            // Bytes 1 to 3: the stations on "np_a", "np_b" and "np_radio".
            const int direction = directionIndex(c->name());
            if (direction >= 0)
                record[1 + direction] = char(device->networkAddress());
            // Without a station at hop distance 1 there is no gateway; the record keeps 1.
            if (station->hopDistance() > 1 && m_gatewayAddress != 0)
                record[0] = char(m_gatewayAddress);
        }
    }
    // sendNext takes this record after the station's table; makeTablePacket reads its byte 0 to
    // choose the first chunk.
    m_neighbourRecords.insert(address, record);
}

QMap<quint8, int> ExtNpRouter::checkDirection(TarvexNpDevice *station, const QString &direction)
{
    const QString own = station->addressString();
    logDebug("checkDirection",
        QStringLiteral("Started to check direction=") + direction + QStringLiteral(" for addr=") + own);
    QMap<quint8, int> reached;
    // The checked station starts as visited, so a ring never reports its own address back.
    QSet<TarvexNpDevice *> visited {station};
    // Breadth first: a station entered by one of its connectors is left by its other transit
    // connectors ("np_device" is never walked).
    struct Step
    {
        TarvexNpDevice *device;
        QString entered;
        int hops;
    };
    QQueue<Step> steps;
    // Only the checked station's own connectors and neighbours are logged: a station further on
    // logs its own when it is checked itself, so the records grow with the stations and not with
    // their square.
    auto walk = [&](TarvexNpDevice *from, const QString &entered, int hops, bool start) {
        const QList<QSharedPointer<Connection>> connectors = from->connections();
        for (const QSharedPointer<Connection> &c : connectors) {
            if (!c)
                continue;
            if (start)
                logDebug("checkDirection",
                    QStringLiteral("\tFound direction=") + c->name() + QStringLiteral(" for addr=") + own);
            // From the checked station only the connector under check is followed; further on,
            // every transit connector except the one the walk came in by.
            if (start ? c->name() != direction : (directionIndex(c->name()) < 0 || c->name() == entered))
                continue;
            const QList<QPointer<QObject>> peers = c->connectedObjects();
            for (const QPointer<QObject> &peer : peers) {
                Connection *far = nullptr;
                TarvexNpDevice *device = peerDevice(peer, &far);
                if (!device)
                    continue;
                if (start)
                    logDebug("checkDirection",
                        QStringLiteral("\t\tFound remote device on side=") + far->name()
                            + QStringLiteral(" for addr=") + own);
                // A station seen before keeps its first hop count, which is the smallest:
                // breadth-first order takes every station at n hops before any at n + 1.
                if (visited.contains(device))
                    continue;
                visited.insert(device);
                const quint8 a = device->networkAddress();
                // A second station with an address already reached leaves that address's hop count
                // unchanged.
                if (!reached.contains(a))
                    reached.insert(a, hops + 1);
                // The far connector is the one the next station was entered by, so its own walk
                // does not turn back along it.
                steps.enqueue({device, far->name(), hops + 1});
            }
        }
    };
    walk(station, QString(), 0, true);
    while (!steps.isEmpty()) {
        const Step step = steps.dequeue();
        walk(step.device, step.entered, step.hops, false);
    }
    logDebug("checkDirection",
        QStringLiteral("Stopped to check direction for addr=") + own + QStringLiteral(" with result size = ")
            + QString::number(reached.size()));
    return reached;
}

// ---- frames ----

bool ExtNpRouter::sendNext()
{
    bool first = false;
    // An empty rest means the current station's table is done, or none has started. Its neighbour
    // record goes out first, then the next queued table.
    if (m_tableRest.isEmpty()) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_queue.isEmpty() && m_neighbourRecords.isEmpty()) {
                // 0 tells onPacketResponsed that the download is over.
                m_currentAddress = 0;
                return false;
            }
        }
        // After the last chunk, m_currentAddress still holds that station's address. take removes
        // the record, so the next call finds none and goes on to the queue.
        if (m_currentAddress >= 1 && m_currentAddress <= TableSize) {
            const QByteArray record = m_neighbourRecords.take(m_currentAddress);
            if (record.size() == 4) {
                makeNeighbourPacket(record);
                emit sendPacket(m_currentFrame, true);
                return true;
            }
        }
        QMutexLocker lock(&m_mutex);
        if (m_queue.isEmpty())
            return false;
        const QPair<quint8, QByteArray> next = m_queue.takeFirst();
        m_currentAddress = next.first;
        m_tableRest = next.second;
        // Copied, not taken: the record stays for the neighbour frame sent after this table.
        m_currentRecord = m_neighbourRecords.value(next.first);
        first = true;
    }
    // The first chunk leaves m_tableRest whole, so the complete table still follows from entry 1.
    makeTablePacket(first);
    emit sendPacket(m_currentFrame, true);
    return true;
}

void ExtNpRouter::makeTablePacket(bool first)
{
    QByteArray data;
    int start;
    if (first) {
        // The entries from the gateway's address on go out first; an address out of the
        // table's range starts at 1.
        start = m_currentRecord.isEmpty() ? 0 : quint8(m_currentRecord.at(0));
        if (start < 1 || start > TableSize)
            start = 1;
        // With the gateway at 5 this sends entries 5 to 32 (at most 28, fewer near the end)
        // without removing them from m_tableRest.
        data = m_tableRest.mid(start - 1, ChunkEntries);
    } else {
        // The start follows from how much is left. All 254 entries give 1, and 226 left after one
        // chunk give 29. The last 2 entries give 253, so 10 chunks cover a table.
        start = (255 - m_tableRest.size()) % 256;
        data = m_tableRest.left(ChunkEntries);
        m_tableRest.remove(0, data.size());
    }
    QByteArray payload;
    // Payload: 0x01, the chunk's first address, the number of entries, then the entries.
    // onPacketResponsed compares these first three bytes with the reply.
    payload.append(char(0x01));
    payload.append(char(start));
    payload.append(char(data.size()));
    payload.append(data);
    makeFrame(payload);
}

void ExtNpRouter::makeNeighbourPacket(const QByteArray &record)
{
    // 7 bytes: 0x01, 0xFF in the start position, 4 as the count, then the record's four bytes.
    QByteArray payload = QByteArray::fromHex("01FF04") + record;
    // The first byte of the record does not travel.
    payload[3] = char(0xFF);
    makeFrame(payload);
}

void ExtNpRouter::makeFrame(const QByteArray &payload)
{
    NpPacket frame(NpPacket::defaultMaxContentLength);
    frame.setDestinationNetworkAddress(m_currentAddress);
    frame.setDestinationPortAddress(RoutingPort);
    quint8 connector = 0;
    // The source address and the connector used as source port both come from the manager; without
    // a manager both are 0.
    frame.setSourceNetworkAddress(m_manager ? m_manager->getSourceNetworkAddress(&connector) : 0);
    frame.setSourcePortAddress(connector);
    frame.setCdFlag(true);
    frame.setSureTypeFrFlag(true);
    frame.setPayload(payload);
    // Kept both as the frame to resend and as the frame responses are matched against.
    m_currentFrame = frame;
}
