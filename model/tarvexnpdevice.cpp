/*
 * Implements an NP network station. It builds four connectors and the "ping_keeper" presence
 * parameter, and keeps the station's NP blocks, exchange settings, hop values and polling list
 * under the device mutex. A parameter's read request becomes a byte item (header, priority, port
 * word). With a polling interval below 1 the item goes straight out. Otherwise it is queued and
 * sent one per polling tick or per parameter answer through sendItem, which builds an NpPacket and
 * emits dataToTransport with the matching block as sender. Transport answers and traps arrive
 * through receiveResponseSignal, queued onto the device's thread, and go to blocks, the ping
 * handling or the station address logic.
 */
#include "model/tarvexnpdevice.h"

#include <QSignalBlocker>

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "link/np/npcontrolinfo.h"
#include "link/transport_facade/exchangemessage.h"
#include "model/connection.h"
#include "model/npmparameter.h"
#include "model/npnetwork.h"
#include "model/npoparameter.h"
#include "model/npreadinfo.h"
#include "model/nptparameter.h"
#include "model/tarvexnpblock.h"

using qel_core::network::ABlock;
using qel_core::network::AParameter;
using qel_core::network::Connection;
using qel_core::network::TParameter;
using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::RequestSender;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

namespace np {
namespace network {

namespace {
// Text sent with makeClientsReport whenever a read or write request cannot be built from its
// sender.
const QString kRequestError = QStringLiteral("Ошибка запроса");

// Name and caption of one connector that the constructor creates, in the order of the specs table.
struct ConnectorSpec
{
    const char *name;
    const char *caption;
};
} // namespace

TarvexNpDevice::TarvexNpDevice(int id, QString name, QObject *parent)
    : ADevice(id, name, parent)
{
    // Both types travel through queued connections: NpPacket in dataToTransport, and quint8 as the
    // priority of the queued paramUpdate and the addresses of networkAddressChanged.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<quint8>("quint8");
    static const ConnectorSpec specs[] = {
        {"np_device", "Порт ПК"}, {"np_a", "Транзит А"}, {"np_b", "Транзит Б"}, {"np_radio", "Радиоканал"}};
    // The connectors and the ping parameter are children, so that they follow the device into the
    // model's thread; the shared pointers own them.
    bool first = true;
    for (const ConnectorSpec &spec : specs) {
        QSharedPointer<Connection> c(new Connection(this));
        c->setOwner(this);
        c->setName(QString::fromUtf8(spec.name));
        c->setCaption(QString::fromUtf8(spec.caption));
        connectorList().append(c);
        // Only the first connector in the table uses DirectConnection, so its handler runs in the
        // emitting thread; the other three use AutoConnection and are queued when emitted from
        // another thread.
        connect(c.data(), &Connection::connectionChanged, this, &TarvexNpDevice::onChangedConnections,
            first ? Qt::DirectConnection : Qt::AutoConnection);
        first = false;
    }

    // The ping parameter reads one byte at position 0 under the PingHeader header. Its update
    // requests reach paramUpdate(quint8) queued, so they run on the device's thread.
    QSharedPointer<NpTParameter> ping(new NpTParameter(this));
    ping->setObjectName(QStringLiteral("ping_keeper"));
    NpReadInfo read;
    read.position = 0;
    read.length = 1;
    read.header = QByteArray(1, char(PingHeader));
    ping->setReadInfo(read);
    connect(ping.data(), &AParameter::updateParameter, this,
        static_cast<void (TarvexNpDevice::*)(quint8)>(&TarvexNpDevice::paramUpdate), Qt::QueuedConnection);
    setPingParameter(ping);

    // Queued, so onAddressChanged runs after setInfo or setConnectedAddress has released the mutex
    // and emitted the change.
    connect(&m_info, &NpDeviceInfo::networkAddressChanged, this, &TarvexNpDevice::onAddressChanged,
        Qt::QueuedConnection);
    connect(this, &TarvexNpDevice::receiveResponseSignal, this,
        &TarvexNpDevice::receivedResponseFromTransport, Qt::QueuedConnection);
}

TarvexNpDevice::~TarvexNpDevice()
{
    // The base part is cleared first; the own block list is then emptied under the mutex.
    ADevice::clear();
    QMutexLocker lock(&mutex());
    m_blocks.clear();
}

// ---- blocks and parameters ----

QList<QSharedPointer<ABlock>> TarvexNpDevice::blocks() const
{
    // Works on a copy taken under the mutex, so the sort runs without holding the lock.
    const QList<QSharedPointer<TarvexNpBlock>> own = npBlocks();
    QList<QSharedPointer<ABlock>> sorted;
    for (const QSharedPointer<TarvexNpBlock> &b : own) {
        if (!b)
            continue;
        // Insertion sort by id, then identifierField. A block goes before the first placed block
        // with a larger id, or with an equal id and an equal or larger identifierField. For blocks
        // (5,1), (3,1), (5,2) in that order: [(5,1)], then [(3,1),(5,1)], then (5,2) passes both
        // and lands last.
        int pos = 0;
        while (pos < sorted.size()) {
            const ABlock *placed = sorted.at(pos).data();
            if (placed->id() > b->id()
                || (placed->id() == b->id() && placed->identifierField() >= b->identifierField()))
                break;
            ++pos;
        }
        sorted.insert(pos, b);
    }
    return sorted;
}

QList<QSharedPointer<TarvexNpBlock>> TarvexNpDevice::npBlocks() const
{
    QMutexLocker lock(&mutex());
    return m_blocks;
}

QSharedPointer<ABlock> TarvexNpDevice::block(const QList<QVariant> &key) const
{
    // The key must be exactly [id, version]; a value that is not a number converts to 0. The first
    // match in sorted order is returned.
    if (key.size() != 2)
        return QSharedPointer<ABlock>();
    const int id = key.at(0).toInt();
    const int version = key.at(1).toInt();
    const QList<QSharedPointer<ABlock>> all = blocks();
    for (const QSharedPointer<ABlock> &b : all) {
        if (b->id() == id && b->version() == version)
            return b;
    }
    return QSharedPointer<ABlock>();
}

void TarvexNpDevice::addBlock(QSharedPointer<TarvexNpBlock> block)
{
    if (!block)
        return;
    {
        QMutexLocker lock(&mutex());
        // Duplicates are found by pointer, not by id and version; a block already in the list is
        // ignored.
        if (m_blocks.contains(block))
            return;
    }
    // The block is moved into the device's thread so that its signals and queued slots run there.
    // The connects and the log line run outside the lock.
    if (block->thread() != thread())
        block->moveToThread(thread());
    connect(block.data(), &TarvexNpBlock::modified, this, &TarvexNpDevice::modified);
    connect(block.data(), &ABlock::avaryChanged, this, &TarvexNpDevice::onBlockAvary);
    LogSystem::instance()->debug(
        QStringLiteral("TarvexNpDevice::addBlock"), QStringLiteral("Added block=") + block->name());
    {
        QMutexLocker lock(&mutex());
        m_blocks.append(block);
    }
}

// Matches on id and version, removes only the first matching block, and returns false when none
// matches.
bool TarvexNpDevice::removeBlock(const TarvexNpIdentifier &identifier)
{
    QMutexLocker lock(&mutex());
    for (int i = 0; i < m_blocks.size(); ++i) {
        const QSharedPointer<TarvexNpBlock> &b = m_blocks.at(i);
        if (b && b->id() == identifier.id && b->version() == identifier.version) {
            m_blocks.removeAt(i);
            return true;
        }
    }
    return false;
}

void TarvexNpDevice::clear()
{
    {
        QMutexLocker lock(&mutex());
        m_blocks.clear();
    }
    emit deviceUpdated();
    emit modified();
}

QList<QSharedPointer<AParameter>> TarvexNpDevice::parameters(bool all) const
{
    QList<QSharedPointer<AParameter>> result;
    const QList<QSharedPointer<TarvexNpBlock>> own = npBlocks();
    // Result order follows m_blocks, not the sorted order of blocks().
    for (const QSharedPointer<TarvexNpBlock> &b : own)
        result += b->autoupdateParameters(all);
    return result;
}

QSharedPointer<AParameter> TarvexNpDevice::parameter(const QString &name) const
{
    return parameterInBlock(name, QByteArray());
}

QSharedPointer<AParameter> TarvexNpDevice::parameterInBlock(
    const QString &name, const QByteArray &blockHash) const
{
    const QList<QSharedPointer<TarvexNpBlock>> own = npBlocks();
    for (const QSharedPointer<TarvexNpBlock> &b : own) {
        // A null blockHash (as parameter() passes) matches every block. An empty but non-null hash
        // matches only blocks whose hash is empty. The first parameter whose title equals name
        // wins.
        if (!blockHash.isNull() && b->hash() != blockHash)
            continue;
        const QList<QSharedPointer<AParameter>> params = b->parameters();
        for (const QSharedPointer<AParameter> &p : params) {
            if (p && p->title() == name)
                return p;
        }
    }
    return QSharedPointer<AParameter>();
}

// ---- settings ----

QVariant TarvexNpDevice::info() const
{
    QMutexLocker lock(&mutex());
    return QVariant::fromValue(m_info);
}

void TarvexNpDevice::setInfo(const QVariant &info)
{
    if (!info.canConvert<NpDeviceInfo>())
        return;
    const NpDeviceInfo copy = info.value<NpDeviceInfo>();
    quint8 old;
    {
        // The settings announce an address change; that happens after the lock is let go.
        QMutexLocker lock(&mutex());
        old = m_info.networkAddress();
        // m_info's own signals are blocked during the assignment under the lock. The address
        // change is then emitted once, outside the lock, and only when the address really differs.
        const QSignalBlocker quiet(&m_info);
        m_info = copy;
    }
    if (old != copy.networkAddress())
        emit m_info.networkAddressChanged(old, copy.networkAddress());
}

quint8 TarvexNpDevice::networkAddress() const
{
    QMutexLocker lock(&mutex());
    return m_info.networkAddress();
}

qel_core::network::ANetwork *TarvexNpDevice::network() const
{
    return m_network;
}

NpNetwork *TarvexNpDevice::npNetwork() const
{
    return m_network;
}

void TarvexNpDevice::setNetwork(NpNetwork *network)
{
    QMutexLocker lock(&mutex());
    m_network = network;
}

QString TarvexNpDevice::addressString() const
{
    return QString::number(networkAddress());
}

int TarvexNpDevice::timeout() const
{
    QMutexLocker lock(&mutex());
    return m_info.timeout();
}

void TarvexNpDevice::setTimeout(int timeout)
{
    QMutexLocker lock(&mutex());
    m_info.setTimeout(timeout);
}

qint32 TarvexNpDevice::hopDistance() const
{
    QMutexLocker lock(&mutex());
    return m_hopDistance;
}

void TarvexNpDevice::setHopDistance(int distance)
{
    {
        QMutexLocker lock(&mutex());
        if (distance == m_hopDistance)
            return;
        // deviceUpdated goes out only on a real change, and only after the lock is released.
        m_hopDistance = distance;
    }
    emit deviceUpdated();
}

int TarvexNpDevice::extensionMode() const
{
    QMutexLocker lock(&mutex());
    return m_info.exchangeMode();
}

void TarvexNpDevice::setExtensionMode(int mode)
{
    QMutexLocker lock(&mutex());
    m_info.setExchangeMode(mode);
}

int TarvexNpDevice::hopDelay() const
{
    QMutexLocker lock(&mutex());
    return m_hopDelay;
}

void TarvexNpDevice::setHopDelay(int delay)
{
    QMutexLocker lock(&mutex());
    m_hopDelay = delay;
}

// ---- polling list ----

QByteArray TarvexNpDevice::pollingItem(const QByteArray &header, quint8 priority, quint16 port)
{
    // Layout is header bytes, priority, port low byte, port high byte. For example, header 0x80,
    // priority 10 and port 0x0203 give 80 0A 03 02.
    QByteArray item = header;
    item.append(char(priority));
    item.append(char(port & 0xFF));
    item.append(char((port >> 8) & 0xFF));
    return item;
}

QList<QByteArray> TarvexNpDevice::pollingQueue() const
{
    QMutexLocker lock(&mutex());
    return m_pollingQueue;
}

void TarvexNpDevice::requestReport()
{
    emit makeClientsReport(qel_core::network::MessageReason, QList<QVariant>() << QVariant(kRequestError));
}

void TarvexNpDevice::paramUpdate(quint8 priority)
{
    AParameter *p = qobject_cast<AParameter *>(sender());
    if (!p) {
        requestReport();
        return;
    }
    // Requests without a sender parameter or without a header cannot form a frame and are reported
    // instead.
    const QByteArray header = p->property("header").toByteArray();
    if (header.isEmpty()) {
        requestReport();
        return;
    }
    if (p->testFlag(qel_core::network::RequestedFlag))
        return;
    quint16 port = 0;
    // For an NP block the port is the block id. Every parameter of that block sharing the header
    // is marked requested, so a later update request from any of them stops at the RequestedFlag
    // check instead of queuing the same frame again. Without an NP block the port stays 0, and
    // sendItem sends to PingPort.
    if (TarvexNpBlock *b = qobject_cast<TarvexNpBlock *>(p->block())) {
        port = quint16(b->id());
        const QList<QSharedPointer<AParameter>> shared = b->parametersForHeader(header);
        for (const QSharedPointer<AParameter> &s : shared) {
            if (TParameter *t = qobject_cast<TParameter *>(s.data()))
                t->setRequested(true);
        }
    }
    const QByteArray item = pollingItem(header, priority, port);
    // Polling off (interval below 1) sends the item at once without queuing.
    if (pollingInterval() < 1) {
        sendItem(item);
        return;
    }
    {
        QMutexLocker lock(&mutex());
        // The priority byte is part of the item, so one header at two priorities makes two
        // distinct items. Priority 0–9 moves or puts the item at the front. A larger priority (10
        // from the parameterless slots) appends a new item and leaves an existing one where it is.
        const int index = m_pollingQueue.indexOf(item);
        if (index >= 0) {
            if (priority <= 9) {
                m_pollingQueue.removeAt(index);
                m_pollingQueue.prepend(item);
            }
        } else if (priority <= 9) {
            m_pollingQueue.prepend(item);
        } else {
            m_pollingQueue.append(item);
        }
    }
    // The timer is started only when idle, so each queued request does not restart the interval.
    if (!pollingTimer().isActive())
        emit startPolling();
}

bool TarvexNpDevice::takeFirst(QByteArray &item)
{
    QMutexLocker lock(&mutex());
    if (m_pollingQueue.isEmpty())
        return false;
    item = m_pollingQueue.takeFirst();
    return true;
}

void TarvexNpDevice::sendItem(const QByteArray &item)
{
    // Reverses pollingItem. At least one header byte plus the three trailing bytes are needed;
    // shorter items are dropped. For 80 0A 03 02 the port is 0x0203 = 515, the priority 10, and
    // the header 80.
    if (item.size() < 4)
        return;
    const int n = item.size();
    const quint16 port = quint16(quint8(item.at(n - 2))) | quint16(quint8(item.at(n - 1)) << 8);
    const quint8 priority = quint8(item.at(n - 3));
    const QByteArray header = item.left(n - 3);
    NpPacket packet(MaxContentLength);
    packet.setDestinationNetworkAddress(networkAddress());
    RequestSender *target = this;
    // A nonzero port addresses that module, and the block with the same id becomes the request
    // sender; when no block has that id the sender is null. Port 0 goes to PingPort with the
    // device itself as sender.
    if (port != 0) {
        packet.setDestinationPortAddress(port);
        target = nullptr;
        const QList<QSharedPointer<TarvexNpBlock>> own = npBlocks();
        for (const QSharedPointer<TarvexNpBlock> &b : own) {
            if (b->id() == int(port)) {
                target = b.data();
                break;
            }
        }
    } else {
        packet.setDestinationPortAddress(PingPort);
    }
    packet.setPayload(header);
    emit dataToTransport(packet, target, true, priority);
}

void TarvexNpDevice::onPollingTimer()
{
    QByteArray item;
    // One item per tick. With polling switched off or the queue empty, the timer is stopped.
    if (pollingInterval() > 0 && takeFirst(item)) {
        sendItem(item);
        return;
    }
    emit stopPolling();
}

void TarvexNpDevice::responsed(bool)
{
    // Only answers whose sender is a parameter advance the polling queue.
    if (qobject_cast<AParameter *>(sender()))
        parameterAnswered();
}

void TarvexNpDevice::parameterAnswered()
{
    if (pollingInterval() <= 0 || pollingQueue().isEmpty())
        return;
    // The timer is restarted and one item is sent at once, so an answer pulls the next frame
    // without waiting a full interval.
    emit startPolling();
    QByteArray item;
    if (takeFirst(item))
        sendItem(item);
}

// ---- writes and operations ----

void TarvexNpDevice::paramSetNewValue(QVariant value)
{
    // The new value's bytes become the payload for the module port of the parameter's block. An
    // empty value or a sender that is not an NpMParameter is reported instead.
    const QByteArray bytes = value.toByteArray();
    NpMParameter *p = qobject_cast<NpMParameter *>(sender());
    if (bytes.isEmpty() || !p) {
        requestReport();
        return;
    }
    TarvexNpBlock *b = qobject_cast<TarvexNpBlock *>(p->block());
    if (!b) {
        // Without an NP block the write has no module port to go to.
        requestReport();
        return;
    }
    const NpWriteInfo record = p->writeInfo();
    NpPacket packet(MaxContentLength);
    packet.setDestinationNetworkAddress(networkAddress());
    packet.setDestinationPortAddress(uint(b->id()));
    packet.setPayload(bytes);
    packet.setSureTypeFrFlag(record.sure != 0);
    // The block records the written bytes before the packet is emitted.
    b->addPendingWrite(bytes);
    emit dataToTransport(packet, b, record.awaitAnswer != 0, 0);
    // Afterwards a read-back of the parameter is requested at priority 0, which puts it at the
    // front of the polling queue unless it is already requested.
    p->onUpdateNext(0);
}

void TarvexNpDevice::operationProcess(quint8)
{
    NpOParameter *p = qobject_cast<NpOParameter *>(sender());
    if (!p)
        return;
    const NpWriteInfo record = p->writeInfo();
    QByteArray payload;
    // Command parts are comma-separated numbers parsed with base 0, so 0x prefixes give hex, a
    // leading 0 gives octal, and others are decimal. Only the low byte is kept, and parts that
    // fail to parse are skipped. For "0x10, 300, abc" the payload is 10 2C. The priority argument
    // is not used; packets go out at priority 0.
    const QStringList parts = record.command.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const qlonglong v = part.trimmed().toLongLong(&ok, 0);
        if (ok)
            payload.append(char(v & 0xFF));
    }
    TarvexNpBlock *b = qobject_cast<TarvexNpBlock *>(p->block());
    if (!b)
        return;
    NpPacket packet(MaxContentLength);
    packet.setDestinationNetworkAddress(networkAddress());
    packet.setDestinationPortAddress(uint(b->id()));
    packet.setPayload(payload);
    packet.setSureTypeFrFlag(record.sure != 0);
    emit dataToTransport(packet, b, record.awaitAnswer != 0, 0);
}

// ---- stop and block ----

void TarvexNpDevice::clearRequestedFlags()
{
    const QList<QSharedPointer<TarvexNpBlock>> own = npBlocks();
    for (const QSharedPointer<TarvexNpBlock> &b : own) {
        const QList<QSharedPointer<AParameter>> params = b->parameters();
        for (const QSharedPointer<AParameter> &p : params) {
            // Only parameters with access mode 0 or 1 that are TParameters lose their requested
            // mark, so their next update request can be queued again.
            if (!p || (p->accessMode() != 0 && p->accessMode() != 1))
                continue;
            if (TParameter *t = qobject_cast<TParameter *>(p.data()))
                t->setRequested(false);
        }
    }
}

void TarvexNpDevice::clearQueue()
{
    QMutexLocker lock(&mutex());
    m_pollingQueue.clear();
}

void TarvexNpDevice::stopProcess()
{
    // In order: the running processes stop, the transport queue for this address and the polling
    // timer are cleared, then the own queue and requested marks are cleared, and finally the
    // device is unblocked.
    emit stopMyProcess();
    emit clearDeviceQueue(networkAddress());
    if (pollingTimer().isActive())
        emit stopPolling();
    clearQueue();
    clearRequestedFlags();
    LogSystem::instance()->debug(QStringLiteral("TarvexNpDevice::stopProcess"),
        QStringLiteral("Unblocking device: ") + addressString());
    setBlocked(false);
}

void TarvexNpDevice::setBlocked(bool blocked)
{
    // Setting the current state does nothing. Only blocking stops processes; both directions drop
    // the queues and requested marks and announce the change.
    if (blocked == isBlocked())
        return;
    {
        QMutexLocker lock(&mutex());
        flags().setFlag(qel_core::network::DeviceBlockedFlag, blocked);
    }
    if (blocked)
        emit stopMyProcess();
    emit clearDeviceQueue(networkAddress());
    if (pollingTimer().isActive())
        emit stopPolling();
    clearQueue();
    clearRequestedFlags();
    emit blockedChanged();
    emit deviceUpdated();
}

void TarvexNpDevice::startReconfigure()
{
    emit reconfigureDevice();
}

void TarvexNpDevice::onChangedConnections()
{
    emit deviceConnectionChanged();
    emit modified();
}

// ---- answers, traps and the station address ----

void TarvexNpDevice::receivedResponseFromTransport(
    TransportMessageSharedPointer message, TransportMessageId id)
{
    QSharedPointer<ExchangeMessage> exchange = message.dynamicCast<ExchangeMessage>();
    if (!exchange)
        return;
    const NpPacket packet = exchange->data().value<NpPacket>();
    const QByteArray payload = packet.payload();
    const bool pingPayload = !payload.isEmpty() && quint8(payload.at(0)) == PingHeader;

    // Traps are taken only from this device's address. Every block whose id equals the source port
    // gets the trap, with no break after the first match; a ping-header trap from PingPort also
    // counts as a ping answer.
    if (id == qel_core::transport_facade::unsolicitedMessageId) {
        if (packet.sourceNetworkAddress() != networkAddress())
            return;
        const QList<QSharedPointer<TarvexNpBlock>> own = npBlocks();
        for (const QSharedPointer<TarvexNpBlock> &b : own) {
            if (b->id() != packet.sourcePortAddress())
                continue;
            LogSystem::instance()->debug(QStringLiteral("TarvexNpDevice::receivedResponseFromTransport"),
                QStringLiteral("Processing trap NpPacket in block: ")
                    + QString::number(packet.sourcePortAddress()));
            b->onReceiveResponse(message, 0);
        }
        if (packet.sourcePortAddress() == PingPort && pingPayload)
            onPingResponsed(true);
        return;
    }

    // The transport's result code picks the case. Both network addresses 255 mark the broadcast
    // read of the attached station's address.
    const int result = exchange->parameters().value<NpControlInfo>().command;
    const bool addressRead
        = packet.sourceNetworkAddress() == 255 && packet.destinationNetworkAddress() == 255;
    switch (result) {
    case NpResultAnswer:
        if (addressRead) {
            // Online only when the address read from the station now is this device's.
            if (payload.size() > 2 && setConnectedAddress(quint8(payload.at(2))))
                onPingSucceeded();
        } else if (packet.sourcePortAddress() == PingPort && pingPayload) {
            onPingResponsed(true);
        }
        break;
    case NpResultNoAnswer:
        if (addressRead)
            emit makeClientsReport(qel_core::network::MessageReason,
                QList<QVariant>() << QVariant(
                    QStringLiteral("Не удалось прочитать адрес подключенной станции.")));
        else if (packet.destinationPortAddress() == PingPort && pingPayload)
            onPingResponsed(false);
        break;
    case NpResultRefused:
        if (packet.destinationPortAddress() == PingPort && pingPayload)
            setOnline(false);
        break;
    case NpResultNoPort:
        setOnline(false);
        break;
    default:
        break;
    }
}

void TarvexNpDevice::readDeviceAddress()
{
    // The address is read only from a directly attached station (hop distance 1), and only when a
    // network is set.
    if (hopDistance() != 1 || !m_network)
        return;
    QSharedPointer<NpManager> manager = m_network->npManager();
    if (manager)
        manager->readDeviceAddress(this);
}

bool TarvexNpDevice::setConnectedAddress(int address)
{
    const quint8 a = quint8(address);
    // An address equal to the current one just pings and counts as success.
    if (a == networkAddress()) {
        ping();
        return true;
    }
    QSharedPointer<NpManager> manager = m_network ? m_network->npManager() : QSharedPointer<NpManager>();
    // The manager learns the address before the conflict check, so it is told even when a conflict
    // follows.
    if (manager)
        manager->setConnectedDeviceAddress(a);
    if (m_network) {
        const QList<QSharedPointer<TarvexNpDevice>> all = m_network->npDevices();
        for (const QSharedPointer<TarvexNpDevice> &d : all) {
            // Another device of the network already holding the address raises addressesConflict
            // and leaves this device's address unchanged.
            if (d && d.data() != this && d->networkAddress() == a) {
                emit addressesConflict(d.data());
                return false;
            }
        }
    }
    quint8 old;
    {
        QMutexLocker lock(&mutex());
        old = m_info.networkAddress();
        // As in setInfo, the change is applied with m_info's signals blocked and emitted once
        // after the lock is released.
        const QSignalBlocker quiet(&m_info);
        m_info.setNetworkAddress(a);
    }
    if (old != a)
        emit m_info.networkAddressChanged(old, a);
    emit makeClientsReport(qel_core::network::MessageReason,
        QList<QVariant>() << QVariant(
            QStringLiteral("Получен адрес подключенной станции:") + QString::number(a)));
    ping();
    return true;
}

void TarvexNpDevice::onAddressChanged(quint8 oldAddress, quint8)
{
    emit modified();
    emit deviceUpdated();
    // The transport queue kept under the previous address is dropped, unless that address was 0.
    if (oldAddress != 0)
        emit clearDeviceQueue(oldAddress);
}

} // namespace network
} // namespace np
