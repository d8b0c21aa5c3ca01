/*
 * Drives one NP link: it captures a serial transceiver port, wraps packets from stations, from the
 * device builder and from outside callers into ExchangeMessage requests on the transport facade,
 * and routes answers and unsolicited traps back to the right receiver. Each request carries an
 * NpControlInfo built from the manager's own settings or, when the station it is for is found,
 * from that station's settings with a timeout that grows with its hop distance. Reconfiguration
 * moves a queue of stations one at a time through the single TarvexNpDeviceBuilder, adding each
 * finished station to a done list until no unfinished station is left or one refuses. When the
 * captured port's unit is destroyed, a repeating restore timer retries the same port name until it
 * can be captured again. Most fields are read and written under mutex(), which is never held while
 * the port registry or the facade is called.
 */
#include "discovery/npmanager.h"

#include <QQueue>
#include <QSet>
#include <QSignalBlocker>

#include "discovery/iconnectiontypeprocessor.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "foundation/logsystem.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/serialportunit.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/setter.h"
#include "model/tarvexnpdevice.h"

using qel_core::network::ADevice;
using qel_core::network::Connection;
using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::RequestSender;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;
using qel_core::transport_facade::TransportSystemFacade;

namespace np {
namespace network {

namespace {
// Name of the manager's own connector; it is the first entry of the connector list, and every
// method here that looks at connections() uses only that first entry.
const QString kManagerConnector = QStringLiteral("np_manager");
// The transport type under which requests are submitted and under which the facade's trap handler
// is looked up.
const QString kTransportType = QStringLiteral("NP");
const QString kCaptureWho = QStringLiteral("NpManager::captureTransceiver");

void logDebug(const QString &who, const QString &what)
{
    LogSystem::instance()->debug(who, what);
}
} // namespace

NpManager::NpManager(IConnectionTypeProcessor *connectionType, QObject *parent)
    : AManager(parent)
    , m_connectionType(connectionType)
    , m_restoreTimer(this)
{
    // Queued connections can only carry types known to the meta-type system, so NpPacket and
    // quint8 are registered before any of them is used.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<quint8>("quint8");
    qel_core::transport_facade::registerTransportMessageMetaTypes();
    // Repeats every RestoreIntervalMs until onLastTransceiverTimer manages to capture the lost
    // port again.
    m_restoreTimer.setInterval(RestoreIntervalMs);
    m_restoreTimer.setSingleShot(false);
    connect(&m_restoreTimer, &QTimer::timeout, this, &NpManager::onLastTransceiverTimer);

    // A child, so that it follows the manager into the model's thread; the shared pointer owns it.
    QSharedPointer<Connection> connector(new Connection(this));
    connector->setName(kManagerConnector);
    connector->setCaption(QString());
    connector->setOwner(this);
    connector->setValid(true);
    // Appended first, so connections().first() is always this connector, which connectedPeer,
    // getSourceNetworkAddress and updateManagerConnector rely on.
    connectorList().append(connector);
    // Direct: the manager reacts to a link change in the thread that makes the change.
    connect(connector.data(), &Connection::connectionChanged, this, &NpManager::onChangedConnections,
        Qt::DirectConnection);

    // setFacade also hooks the facade's trap handler for kTransportType, so unsolicited packets
    // reach receivedResponseFromTransport.
    setFacade(TransportSystemFacade::instance());
    // Answers to requests submitted with the manager as sender arrive through this signal; the
    // queued connection runs the handler in the manager's thread.
    connect(this, &NpManager::receiveResponseSignal, this, &NpManager::receivedResponseFromTransport,
        Qt::QueuedConnection);
}

NpManager::~NpManager()
{
    // An empty name without restore releases a held port and stops the restore timer; with no port
    // held it returns at once.
    captureTransceiver(QString(), false);
    QMutexLocker lock(&mutex());
    m_restoreTimer.stop();
    m_reconfigurationQueue.clear();
    m_doneList.clear();
    m_externRequests.clear();
}

// Drops the connections from the old facade's trap handler before switching, so traps are not
// delivered twice; a null facade leaves submit returning failedMessageId.
void NpManager::setFacade(TransportSystemFacade *facade)
{
    if (m_facade) {
        QPointer<qel_core::transport_facade::TransportOtherEventHandler> old
            = m_facade->trapHandler(kTransportType);
        if (old)
            disconnect(old.data(), nullptr, this, nullptr);
    }
    m_facade = facade;
    if (!facade)
        return;
    QPointer<qel_core::transport_facade::TransportOtherEventHandler> handler
        = facade->trapHandler(kTransportType);
    // The facade may have no trap handler for this type; then only answers to the manager's own
    // requests arrive.
    if (handler)
        connect(handler.data(), &RequestSender::receiveResponseSignal, this,
            &NpManager::receivedResponseFromTransport, Qt::QueuedConnection);
}

// ---- plain accessors ----

QVariant NpManager::deviceInfo() const
{
    QMutexLocker lock(&mutex());
    return QVariant::fromValue(m_info);
}

void NpManager::setDeviceInfo(const QVariant &info)
{
    // A value that is no NpDeviceInfo is ignored and the settings stay as they are.
    if (!info.canConvert<NpDeviceInfo>())
        return;
    // Converted before locking, so the lock covers only the assignment.
    const NpDeviceInfo copy = info.value<NpDeviceInfo>();
    QMutexLocker lock(&mutex());
    // Nothing listens to the manager's own settings; they announce nothing under the lock.
    const QSignalBlocker quiet(&m_info);
    m_info = copy;
}

QList<QSharedPointer<ADevice>> NpManager::devices() const
{
    // network() locks and unlocks by itself, so the network's device list is read without the
    // manager's mutex held.
    NpNetwork *n = network();
    return n ? n->devices() : QList<QSharedPointer<ADevice>>();
}

// The stations' timeouts set here later feed deviceTimeout for every request sent on their behalf.
void NpManager::setTimeoutEverywhere(qint32 seconds)
{
    setTimeout(seconds);
    for (const QSharedPointer<ADevice> &station : devices())
        station->setTimeout(seconds);
}

NpNetwork *NpManager::network() const
{
    QMutexLocker lock(&mutex());
    // Null when nothing is set or the held object is no NpNetwork.
    return qobject_cast<NpNetwork *>(m_network.data());
}

void NpManager::setNetwork(QObject *network)
{
    QMutexLocker lock(&mutex());
    // Null only from the network's own destructor, which lets the manager go.
    m_network = network;
}

QString NpManager::tranceiver() const
{
    QMutexLocker lock(&mutex());
    return m_tranceiver;
}

void NpManager::setTranceiverName(const QString &name)
{
    QMutexLocker lock(&mutex());
    m_tranceiver = name;
}

void NpManager::setConnectedDeviceAddress(quint8 address)
{
    QMutexLocker lock(&mutex());
    m_connectedDeviceAddress = address;
}

quint8 NpManager::connectedDeviceAddress() const
{
    QMutexLocker lock(&mutex());
    return m_connectedDeviceAddress;
}

qint32 NpManager::timeout() const
{
    QMutexLocker lock(&mutex());
    // In seconds; request builders multiply it by 1000.
    return m_info.timeout();
}

qint32 NpManager::polling() const
{
    QMutexLocker lock(&mutex());
    return m_info.polling();
}

void NpManager::setTimeout(qint32 seconds)
{
    QMutexLocker lock(&mutex());
    m_info.setTimeout(seconds);
}

void NpManager::setPolling(qint32 milliseconds)
{
    QMutexLocker lock(&mutex());
    m_info.setPolling(milliseconds);
}

// The connector on the far side of the manager's own connector, taken as the first of its linked
// objects; null when unlinked or when that object is no Connection.
QPointer<Connection> NpManager::connectedPeer() const
{
    const QList<QSharedPointer<Connection>> all = connections();
    if (all.isEmpty() || !all.first())
        return QPointer<Connection>();
    const QList<QPointer<QObject>> peers = all.first()->connectedObjects();
    if (peers.isEmpty())
        return QPointer<Connection>();
    return QPointer<Connection>(qobject_cast<Connection *>(peers.first().data()));
}

TarvexNpDevice *NpManager::connectedDevice() const
{
    QPointer<Connection> peer = connectedPeer();
    // Null when the peer connector belongs to something other than a station.
    return peer ? qobject_cast<TarvexNpDevice *>(peer->owner()) : nullptr;
}

QString NpManager::connectionTypeText() const
{
    if (!m_connectionType)
        return QString();
    QPointer<Connection> peer = connectedPeer();
    // The last argument is true while the restore timer is idle, that is while no lost port is
    // being retried.
    return m_connectionType->displayText(
        tranceiver(), peer ? peer->name() : QString(), !m_restoreTimer.isActive());
}

// ---- requests ----

quint8 NpManager::getSourceNetworkAddress(quint8 *connector) const
{
    // Gives the source address for outgoing packets: the linked station's network address, or
    // connectedDeviceAddress() when no station is linked. When connector is given it gets 0, 1 or
    // 2 for the peer names np_device, np_a and np_b; any other name leaves it as the caller set
    // it, and callers pass 0.
    const QList<QSharedPointer<Connection>> all = connections();
    QList<QPointer<QObject>> peers;
    if (!all.isEmpty() && all.first())
        peers = all.first()->connectedObjects();
    if (peers.isEmpty() || !peers.first()) {
        LogSystem::instance()->error(QStringLiteral("NpManager::getSourceNetworkAddress"),
            QStringLiteral("Can not get connected connectors from main manager connector."));
        return connectedDeviceAddress();
    }
    Connection *peer = qobject_cast<Connection *>(peers.first().data());
    TarvexNpDevice *device = peer ? qobject_cast<TarvexNpDevice *>(peer->owner()) : nullptr;
    if (!device) {
        // A peer that is no NP station has no address of its own to offer.
        return connectedDeviceAddress();
    }
    if (connector) {
        if (peer->name() == QLatin1String("np_device"))
            *connector = 0;
        else if (peer->name() == QLatin1String("np_a"))
            *connector = 1;
        else if (peer->name() == QLatin1String("np_b"))
            *connector = 2;
    }
    return device->networkAddress();
}

// Milliseconds to wait for a station: its timeout in seconds times 1000 (1000 when zero) plus one
// hop delay per hop. Example: timeout 3 s, hop distance 1, six stations in the segment, hop delay
// 50 ms gives 3000 + (12 / 3) * 50 = 3200.
int NpManager::deviceTimeout(TarvexNpDevice *device) const
{
    if (!device)
        return 1000;
    int base = device->timeout() * 1000;
    if (base == 0)
        base = 1000;
    const int distance = device->hopDistance();
    int hops;
    // A distance above 1 is used as is; 0 or 1 falls back to two thirds of the segment's station
    // count, or to 1 without a network.
    if (distance > 1) {
        hops = distance;
    } else {
        NpNetwork *n = network();
        hops = n ? (2 * n->segmentNpDevices().size()) / 3 : 1;
    }
    return base + hops * device->hopDelay();
}

TransportMessageId NpManager::submit(
    const NpPacket &packet, const NpControlInfo &control, RequestSender *sender)
{
    // The message holds the control info as parameters and the packet as data;
    // receivedResponseFromTransport reads both back from the answer in the same places.
    QSharedPointer<ExchangeMessage> message(new ExchangeMessage);
    message->setTransportType(kTransportType);
    message->setParameters(QVariant::fromValue(control));
    message->setData(QVariant::fromValue(packet));
    // Without a facade nothing is sent and the caller gets failedMessageId.
    if (!m_facade)
        return qel_core::transport_facade::failedMessageId;
    return m_facade->submitRequest(message, qel_core::transport_facade::RequestSenderPointer(sender));
}

// The wait flag is ignored: every request from a station or the builder waits for its answer.
void NpManager::dataToTransport(NpPacket packet, RequestSender *sender, bool, quint8 priority)
{
    // The request goes out with the link settings of the device it is for, the manager's own
    // settings stay as they are.
    NpControlInfo control = sendControl(packet, true, priority);
    // The emitting station or the builder; null on a direct call, which keeps the manager's
    // settings.
    const QObject *from = QObject::sender();
    QSharedPointer<TarvexNpDevice> device = networkDevice(from);
    // The builder is no station, so its requests go with the settings of the station being
    // rebuilt.
    if (!device && from && from == m_builder.data())
        device = m_builder->device();
    if (device) {
        control.deviceInfo = device->info().value<NpDeviceInfo>();
        control.timeout = deviceTimeout(device.data());
    }
    submit(packet, control, sender);
}

// Sends a packet from outside the model; the first station whose network address equals the
// destination lends its settings and timeout. The outcome always comes back through
// receivedExternNpResponse, at once with false when nothing can be sent.
void NpManager::sendExternNpRequest(NpPacket packet, bool wait)
{
    NpControlInfo control = sendControl(packet, wait, 1);
    NpNetwork *n = network();
    if (n) {
        const QList<QSharedPointer<TarvexNpDevice>> all = n->npDevices();
        for (const QSharedPointer<TarvexNpDevice> &d : all) {
            if (d->networkAddress() == packet.destinationNetworkAddress()) {
                control.deviceInfo = d->info().value<NpDeviceInfo>();
                control.timeout = deviceTimeout(d.data());
                break;
            }
        }
    }
    // Without a facade or an NP transport no answer would ever come back.
    if (!m_facade || !m_facade->hasTransport(kTransportType)) {
        emit receivedExternNpResponse(packet, false);
        return;
    }
    const TransportMessageId id = submit(packet, control, this);
    // The id lets receivedResponseFromTransport tell this answer from the others and report it to
    // the outside caller.
    m_externRequests.insert(id, packet);
}

// Also writes the source address and connector number into the caller's packet. The timeout is the
// manager's timeout in seconds times 1000, with zero turned into 1000 ms.
NpControlInfo NpManager::sendControl(NpPacket &packet, bool wait, quint8 priority) const
{
    quint8 c = 0;
    packet.setSourceNetworkAddress(getSourceNetworkAddress(&c));
    packet.setSourcePortAddress(c);
    NpControlInfo control;
    control.command = NpCommandSend;
    control.waitAnswer = wait;
    control.portName = tranceiver();
    control.priority = priority;
    control.delay = RequestDelayMs;
    {
        QMutexLocker lock(&mutex());
        control.deviceInfo = m_info;
        control.timeout = m_info.timeout() * 1000;
    }
    if (control.timeout == 0)
        control.timeout = 1000;
    return control;
}

// Port commands such as open, release and clear carry only the command and the port name; the
// other control fields keep their defaults.
void NpManager::makeControlRequest(int command, const QString &portName, const NpPacket &packet)
{
    NpControlInfo control;
    control.command = command;
    control.portName = portName;
    submit(packet, control, this);
}

// Asks the linked station for its address with a fixed request: destination 255, port 15, one try,
// a 2 s timeout and priority 10. The station is the sender, so the answer goes to it and not to
// the manager.
void NpManager::readDeviceAddress(TarvexNpDevice *device)
{
    if (!device)
        return;
    quint8 c = 0;
    // Only the connector number is used; the returned address is not needed because the source is
    // set to 255.
    getSourceNetworkAddress(&c);
    NpPacket packet(NpPacket::defaultMaxContentLength);
    packet.setSourceNetworkAddress(255);
    packet.setDestinationNetworkAddress(255);
    packet.setDestinationPortAddress(15);
    packet.setSourcePortAddress(c);
    packet.setPayload(QByteArray::fromHex("FF01"));
    NpDeviceInfo info;
    info.setNetworkAddress(255);
    info.setTries(1);
    info.setTimeout(2);
    NpControlInfo control;
    control.timeout = 2000;
    control.command = NpCommandSend;
    control.waitAnswer = true;
    control.portName = tranceiver();
    control.priority = 10;
    control.delay = RequestDelayMs;
    control.deviceInfo = info;
    submit(packet, control, device);
}

void NpManager::clearDeviceQueue(quint8 address)
{
    // With no captured port there is no queue to clear.
    const QString port = tranceiver();
    if (port.isEmpty())
        return;
    NpPacket packet(NpPacket::defaultMaxContentLength);
    packet.setDestinationNetworkAddress(address);
    makeControlRequest(NpCommandClear, port, packet);
}

// ---- control and timers ----

void NpManager::onControlNetwork(bool control)
{
    // Giving up control first tells the stations to drop their pending requests, then the base
    // class handles the change.
    if (!control)
        emit clearDeviceRequests();
    AManager::onControlNetwork(control);
}

void NpManager::onTimer()
{
    emit updateOnTimer(false);
}

// ---- reconfiguration ----

bool NpManager::isReconfiguring() const
{
    // A run is in progress exactly while the queue is non-empty; finishReconfiguration empties it.
    QMutexLocker lock(&mutex());
    return !m_reconfigurationQueue.isEmpty();
}

// Returns the network's shared pointer only when it holds this very object; a station already
// replaced or removed gives null.
QSharedPointer<TarvexNpDevice> NpManager::networkDevice(const QObject *object) const
{
    NpNetwork *n = network();
    const TarvexNpDevice *device = qobject_cast<const TarvexNpDevice *>(object);
    if (!device || !n)
        return QSharedPointer<TarvexNpDevice>();
    // Found by its id, which a device keeps for life; the network may hold another one under it.
    QSharedPointer<TarvexNpDevice> held = n->npDevice(device->id());
    return held.data() == device ? held : QSharedPointer<TarvexNpDevice>();
}

void NpManager::onReconfigureDevice()
{
    // sender() is null once the sender is gone; a station that is still there but no longer in
    // the network asks for itself, not for the whole segment.
    startReconfiguration(qobject_cast<TarvexNpDevice *>(sender()));
}

// A request while a run is going on does not queue a new one: it stops the current run and
// returns. A requester is rebuilt alone, and only when it is in the network's segment; without one
// the whole segment is queued.
void NpManager::startReconfiguration(TarvexNpDevice *requester)
{
    const QString who = QStringLiteral("NpManager::onReconfigureDevice");
    if (isReconfiguring()) {
        LogSystem::instance()->error(who, QStringLiteral("Reconfiguration of station(s) is not finished!!!"));
        // With a run going on this marks every queued station done and asks the builder to stop,
        // so the run ends when the builder's result arrives.
        stopReconfigureDevice(0);
        return;
    }
    // Collects the failure messages of the run, one per line, for reconfigurationFinished.
    m_reconfigurationText.clear();
    {
        QMutexLocker lock(&mutex());
        m_doneList.clear();
    }
    NpNetwork *n = network();
    QList<QSharedPointer<TarvexNpDevice>> queue;
    if (requester) {
        const QList<QSharedPointer<TarvexNpDevice>> segment
            = n ? n->segmentNpDevices() : QList<QSharedPointer<TarvexNpDevice>>();
        for (const QSharedPointer<TarvexNpDevice> &d : segment) {
            if (d.data() == requester)
                queue.append(d);
        }
        if (queue.isEmpty()) {
            LogSystem::instance()->error(who,
                QStringLiteral("Can not reconfigure device: ") + requester->addressString()
                    + QStringLiteral(" it is not in the network segment: ") + (n ? n->name() : QString()));
            stopReconfigureDevice(0);
            return;
        }
    } else if (!n) {
        LogSystem::instance()->error(who, QStringLiteral("Network is null"));
        stopReconfigureDevice(0);
        return;
    } else {
        queue = n->segmentNpDevices();
        if (queue.isEmpty()) {
            LogSystem::instance()->error(who,
                QStringLiteral("There are no devices for reconfiguration in the network: ") + n->name());
            stopReconfigureDevice(0);
            return;
        }
        if (!queue.first()) {
            LogSystem::instance()->error(who,
                QStringLiteral("Found null device, so the network: ") + n->name()
                    + QStringLiteral(" can not be reconfigured"));
            stopReconfigureDevice(0);
            return;
        }
    }
    {
        QMutexLocker lock(&mutex());
        m_reconfigurationQueue = queue;
    }
    QString refusal;
    // The first queued station starts the run; when it refuses, the run ends at once with its
    // reason.
    if (!rebuildDeviceInternal(queue.first().data(), refusal))
        finishReconfiguration(refusal);
}

// Hands a station to the shared builder and starts its search. Refuses with a reason when the
// station is no longer the network's object for its id, is blocked, or is not working.
bool NpManager::rebuildDeviceInternal(TarvexNpDevice *device, QString &refusal)
{
    NpNetwork *n = network();
    // A station that a reload took out of the network is not rebuilt, nor the new one of its id.
    const QSharedPointer<TarvexNpDevice> shared = n ? n->npDevice(device->id()) : QSharedPointer<TarvexNpDevice>();
    if (shared.data() != device || device->isBlocked() || !device->isWork()) {
        refusal = QStringLiteral("Can not start reconfigure device because it is blocked or it is not working! device: ")
            + device->addressString();
        logDebug(QStringLiteral("NpManager::rebuildDeviceInternal"), refusal);
        return false;
    }
    TarvexNpDeviceBuilder *builder = TarvexNpDeviceBuilder::instance();
    if (builder->thread() != thread())
        builder->moveToThread(thread());
    builder->setDevice(shared);
    // n is not null here: a null network gives a null shared pointer, which the check above has
    // already refused.
    builder->setManager(n->npManager());
    // onBuilderFinished accepts only results carrying this id; all others are ignored.
    m_rebuiltDeviceId = device->id();
    connectBuilder(builder);
    // Runs startSearch before this call returns, through the direct connection made in
    // connectBuilder.
    emit startBuilderSearch();
    return true;
}

void NpManager::connectBuilder(TarvexNpDeviceBuilder *builder)
{
    // Called once per station of a run, so UniqueConnection keeps the same builder connections
    // from stacking up.
    const auto unique = [](Qt::ConnectionType type) { return Qt::ConnectionType(type | Qt::UniqueConnection); };
    m_builder = builder;
    connect(this, &AManager::stopReconfigureTimer, builder, &TarvexNpDeviceBuilder::stopSearch,
        unique(Qt::QueuedConnection));
    connect(builder, &TarvexNpDeviceBuilder::searchFinished, this, &NpManager::onBuilderFinished,
        unique(Qt::QueuedConnection));
    connect(builder, &TarvexNpDeviceBuilder::updateProgress, this, &NpManager::onUpdateReconfigurationProgress,
        unique(Qt::QueuedConnection));
    // Direct (the builder lives in this thread): the search starts on the station just handed
    // over, before anything else can make another station the builder's current one.
    connect(this, &NpManager::startBuilderSearch, builder, &TarvexNpDeviceBuilder::startSearch,
        unique(Qt::DirectConnection));
    // The builder's requests pass through dataToTransport, where QObject::sender() identifies the
    // builder.
    connect(builder, &TarvexNpDeviceBuilder::dataToTransport, this, &NpManager::dataToTransport,
        unique(Qt::AutoConnection));
}

void NpManager::disconnectBuilder()
{
    TarvexNpDeviceBuilder *builder = m_builder.data();
    // Reset first, so a result that arrives after this is ignored even when the builder is already
    // gone.
    m_rebuiltDeviceId = -1;
    if (!builder)
        return;
    disconnect(this, &AManager::stopReconfigureTimer, builder, &TarvexNpDeviceBuilder::stopSearch);
    disconnect(builder, &TarvexNpDeviceBuilder::searchFinished, this, &NpManager::onBuilderFinished);
    disconnect(builder, &TarvexNpDeviceBuilder::updateProgress, this, &NpManager::onUpdateReconfigurationProgress);
    disconnect(this, &NpManager::startBuilderSearch, builder, &TarvexNpDeviceBuilder::startSearch);
    disconnect(builder, &TarvexNpDeviceBuilder::dataToTransport, this, &NpManager::dataToTransport);
}

// Maps the builder's progress on the current station onto the whole run. Example: 4 queued, 1
// done, progress 50 gives 50 / 400 + 1 / 4 = 0.375, emitted as 37; a progress of 0 counts as 1.
void NpManager::onUpdateReconfigurationProgress(qint8 progress, QString text)
{
    int queued;
    int done;
    {
        QMutexLocker lock(&mutex());
        queued = m_reconfigurationQueue.size();
        done = m_doneList.size();
    }
    // No run is going on, and the division below needs a non-zero queue.
    if (queued == 0)
        return;
    const double share = (progress == 0 ? 1 : progress) / (queued * 100.0) + double(done) / queued;
    emit reconfigurationProgress(qint8(int(share * 100)), text);
}

// Ends the current station's rebuild and starts the next unfinished one; when there is none, or it
// refuses, the whole run ends.
void NpManager::onBuilderFinished(bool ok, QVariant message, qint32 deviceId)
{
    const QString who = QStringLiteral("NpManager::onBuilderFinished");
    if (!isReconfiguring() || deviceId != m_rebuiltDeviceId) {
        // A result of another station (or of no station): not the one this run waits for.
        logDebug(who, QStringLiteral("Ignored the builder's result for device id=") + QString::number(deviceId));
        return;
    }
    // Disconnected before the next station is handed over, which connects the builder again.
    disconnectBuilder();
    const QString text = message.toString();
    QSharedPointer<TarvexNpDevice> finished;
    QSharedPointer<TarvexNpDevice> next;
    bool offline = false;
    int queued;
    int done;
    {
        QMutexLocker lock(&mutex());
        const auto isDone = [this](const QSharedPointer<TarvexNpDevice> &d) {
            for (const QSharedPointer<TarvexNpDevice> &e : qAsConst(m_doneList)) {
                if (e && e->id() == d->id())
                    return true;
            }
            return false;
        };
        // One pass adds the finished station to the done list and picks the next unfinished one.
        // Example: queue A, B, C with A done and B finishing: A is skipped, B is added, C becomes
        // next and ends the loop; when C later finishes, no station is left and next stays null.
        for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(m_reconfigurationQueue)) {
            if (!d)
                continue;
            if (d->id() == deviceId) {
                m_doneList.append(d);
                finished = d;
                if (next)
                    break;
            } else if (!isDone(d)) {
                next = d;
                if (finished)
                    break;
            }
        }
    }
    if (finished) {
        // An offline station is counted in the need_rebuild_after_online property, set to 1 when
        // it is missing or no integer, so it can be rebuilt once it is online; an online station
        // is marked for an update instead.
        if (finished->isOffline()) {
            offline = true;
            logDebug(who, QStringLiteral("Finished reconfiguring device: ") + finished->addressString()
                    + QStringLiteral(", it was offline, next guarantee reconfiguration after online status."));
            const QVariant count = finished->property("need_rebuild_after_online");
            bool isInt = false;
            const int value = count.toInt(&isInt);
            Setter::setProperty(finished.data(), QStringLiteral("need_rebuild_after_online"),
                QVariant(count.isNull() || !isInt ? 1 : value + 1));
        } else {
            finished->setUpdatePending(true);
        }
        if (!ok) {
            if (!m_reconfigurationText.isEmpty())
                m_reconfigurationText += QLatin1Char('\n');
            m_reconfigurationText += text;
        }
    }
    QString refusal;
    // A refusal by the next station leaves started false and its reason in refusal, which ends the
    // run below.
    const bool started = next && rebuildDeviceInternal(next.data(), refusal);
    if (!offline)
        logDebug(who, QStringLiteral("Finished reconfiguring device: ")
                + (finished ? finished->addressString() : QStringLiteral("null")) + QStringLiteral(", result: ")
                + (ok ? QStringLiteral("OK") : QStringLiteral("FAULT, message: ") + text));
    {
        QMutexLocker lock(&mutex());
        queued = m_reconfigurationQueue.size();
        done = m_doneList.size();
    }
    // Another station is being rebuilt; the rest runs only when the run ends.
    if (started)
        return;
    if (done < queued && !next)
        logDebug(who, QStringLiteral("Total number of devices for reconfiguration = ") + QString::number(queued)
                + QStringLiteral(" but reconfigured only ") + QString::number(done) + QStringLiteral(" devices."));
    // Only the last finished station is unblocked here and, when online, marked as answering
    // again.
    if (finished) {
        if (finished->isBlocked())
            finished->setBlocked(false);
        if (finished->isOnline())
            finished->onPingSucceeded();
    }
    // A failed result from no queued station still has its message reported.
    if (!ok && m_reconfigurationText.isEmpty())
        m_reconfigurationText = text;
    if (!refusal.isEmpty()) {
        // The next station refused: the run ends here, with its reason after the failures.
        if (!m_reconfigurationText.isEmpty())
            m_reconfigurationText += QLatin1Char('\n');
        m_reconfigurationText += refusal;
    }
    finishReconfiguration(m_reconfigurationText);
}

// The queue is emptied before the signal, so listeners already see isReconfiguring() as false.
void NpManager::finishReconfiguration(QString text)
{
    {
        QMutexLocker lock(&mutex());
        m_reconfigurationQueue.clear();
        m_doneList.clear();
    }
    m_reconfigurationText.clear();
    emit reconfigurationFinished(text);
}

// Without a run it unblocks the segment's stations, all of them for address 0, and reports that
// the run is already finished. With a run it marks every queued station done, so no next station
// is found, and asks the builder to stop.
void NpManager::stopReconfigureDevice(quint8 address)
{
    if (!isReconfiguring()) {
        if (NpNetwork *n = network()) {
            const QList<QSharedPointer<TarvexNpDevice>> segment = n->segmentNpDevices();
            for (const QSharedPointer<TarvexNpDevice> &d : segment) {
                // The address is compared with the station's address string read as an integer; 0
                // matches every station.
                if (address == 0 || d->addressString().toInt() == address)
                    d->setBlocked(false);
            }
        }
        const QString text = QStringLiteral("Reconfiguration is already finished!");
        emit reconfigurationFinished(text);
        logDebug(QStringLiteral("NpManager::stopReconfigureDevice"), text);
        return;
    }
    {
        QMutexLocker lock(&mutex());
        m_doneList = m_reconfigurationQueue;
    }
    if (m_builder)
        QMetaObject::invokeMethod(m_builder.data(), "stopSearch", Qt::QueuedConnection);
}

void NpManager::report(const QString &text)
{
    emit makeClientsReport(qel_core::network::MessageReason, QList<QVariant>() << QVariant(text));
}

// ---- port capture ----

QString NpManager::resolvePortName(const QString &portName) const
{
    // Without a connection type processor no port name can be resolved and the empty name is
    // returned.
    if (!m_connectionType)
        return QString();
    QStringList list;
    // Only names starting with USB are matched against the list of available serial ports; others
    // get an empty list.
    if (portName.startsWith(QLatin1String("USB")))
        list = SerialPortEnumerator::instance()->availablePorts();
    return m_connectionType->portName(portName, list);
}

void NpManager::updateManagerConnector()
{
    const QList<QSharedPointer<Connection>> all = connections();
    if (all.isEmpty() || !all.first())
        return;
    Connection *own = all.first().data();
    // The caption is the last backslash-separated part of the port name, e.g. a\b\COM3 shows as
    // COM3.
    own->setCaption(tranceiver().split(QLatin1Char('\\')).last());
    // With no port named the caption is empty and the manager's link to its peer is removed.
    if (own->caption().isEmpty() && !own->connectedObjects().isEmpty())
        own->removeConnection(own->connectedObjects().first().data());
}

// Captures, keeps, changes or releases the port. Both names empty, or the resolved name already
// held, changes nothing. With restore the name is only remembered and the restore timer retries
// it. Otherwise a given name, or any name while none is held, replaces the held port; an empty
// name while one is held releases it and unlinks the manager.
QString NpManager::captureTransceiver(const QString &portName, bool restore)
{
    logDebug(kCaptureWho, QStringLiteral("Trying to capture port=") + portName);
    const QString current = tranceiver();
    if (portName.isEmpty() && current.isEmpty())
        return QString();
    const QString name = resolvePortName(portName);
    logDebug(kCaptureWho, QStringLiteral("Input type name=") + name);
    if (!name.isEmpty() && name == current) {
        logDebug(kCaptureWho,
            QStringLiteral("Captured transciever ") + name + QStringLiteral(" is already captured..."));
        return current;
    }
    if (restore) {
        {
            QMutexLocker lock(&mutex());
            // Named before any capture, so onLastTransceiverTimer knows which port to retry.
            m_tranceiver = name;
        }
        updateManagerConnector();
        m_restoreTimer.start();
        return tranceiver();
    }
    m_restoreTimer.stop();
    SerialPortEnumerator *registry = SerialPortEnumerator::instance();
    if (!current.isEmpty()) {
        if (SerialPortUnit *old = registry->portUnit(current))
            disconnect(old, &QObject::destroyed, this, &NpManager::onDestroyedTranceiver);
    }
    if (!portName.isEmpty() || current.isEmpty()) {
        if (!current.isEmpty() && name != current) {
            logDebug(kCaptureWho,
                QStringLiteral("Previously captured port ") + current
                    + QStringLiteral(" will be released, new port ") + name
                    + QStringLiteral(" will be captured."));
            // Releases the old port; the queued call re-checks the link after this capture is
            // over.
            makeControlRequest(NpCommandRelease, current, NpPacket(NpPacket::defaultMaxContentLength));
            QMetaObject::invokeMethod(this, "onChangedConnections", Qt::QueuedConnection);
        }
        {
            QMutexLocker lock(&mutex());
            // Cleared before capturing, so a failed capture leaves no port named.
            m_tranceiver.clear();
        }
        // The registry is outside code: it is not called under the manager's mutex.
        SerialPortUnit *unit = registry->capturePort(name);
        if (unit) {
            logDebug(kCaptureWho, QStringLiteral("Captured port=") + name);
            {
                QMutexLocker lock(&mutex());
                m_tranceiver = name;
            }
            // Queued: the destruction is handled later in the manager's thread, where
            // onDestroyedTranceiver starts the restore timer.
            connect(unit, &QObject::destroyed, this, &NpManager::onDestroyedTranceiver, Qt::QueuedConnection);
            makeControlRequest(NpCommandOpen, name, NpPacket(NpPacket::defaultMaxContentLength));
        } else {
            logDebug(kCaptureWho, QStringLiteral("Can not capture port=") + portName);
        }
        updateManagerConnector();
        return tranceiver();
    }
    // Reached with an empty name while a port is held: the port is released and the manager
    // unlinked.
    logDebug(kCaptureWho, QStringLiteral("Closing transciever ") + current + QStringLiteral(" ..."));
    makeControlRequest(NpCommandRelease, current, NpPacket(NpPacket::defaultMaxContentLength));
    {
        QMutexLocker lock(&mutex());
        m_tranceiver.clear();
    }
    updateManagerConnector();
    const QList<QSharedPointer<Connection>> all = connections();
    if (!all.isEmpty())
        emit removeConnection(all.first().data());
    return QString();
}

// Keeps the lost port's name so the restore timer retries that same port, tells the clients and
// pings the linked station.
void NpManager::onDestroyedTranceiver(QObject *)
{
    report(QStringLiteral("Потеряно соединение ") + tranceiver());
    updateManagerConnector();
    m_restoreTimer.start();
    if (TarvexNpDevice *d = connectedDevice())
        d->ping();
}

// Each tick tries to capture the remembered port again; on success the timer stops, destruction is
// watched again, the port is opened, the clients are told and the linked station's address is read
// anew.
void NpManager::onLastTransceiverTimer()
{
    const QString current = tranceiver();
    if (current.isEmpty())
        m_restoreTimer.stop();
    const QString name = resolvePortName(current);
    logDebug(QStringLiteral("NpManager::onLastTransceiverTimer"), QStringLiteral("Input type name=") + name);
    SerialPortUnit *unit = SerialPortEnumerator::instance()->capturePort(name);
    if (!unit)
        return;
    m_restoreTimer.stop();
    connect(unit, &QObject::destroyed, this, &NpManager::onDestroyedTranceiver, Qt::QueuedConnection);
    makeControlRequest(NpCommandOpen, name, NpPacket(NpPacket::defaultMaxContentLength));
    updateManagerConnector();
    report(QStringLiteral("Восстановлено соединение ") + current);
    if (TarvexNpDevice *d = connectedDevice())
        readDeviceAddress(d);
}

// ---- connections ----

void NpManager::onChangedConnections()
{
    // The manager lost its peer: listeners are told and the held port is released.
    if (!connectedPeer()) {
        emit managerConnectionChanged();
        emit modified();
        captureTransceiver(QString(), false);
        return;
    }
    if (TarvexNpDevice *d = connectedDevice())
        readDeviceAddress(d);
    emit managerConnectionChanged();
    emit modified();
}

// Only np_device, np_a and np_b connectors may be linked to the manager; any other peer is
// unlinked. With a station linked, hop distances are renumbered from the manager's own connectors.
void NpManager::updateConnectedDevices()
{
    const QList<QSharedPointer<Connection>> all = connections();
    if (all.isEmpty() || !all.first())
        return;
    QPointer<Connection> peer = connectedPeer();
    if (!peer || peer->connectedObjects().isEmpty())
        return;
    const QString name = peer->name();
    if (name != QLatin1String("np_device") && name != QLatin1String("np_a")
        && name != QLatin1String("np_b")) {
        all.first()->removeConnection(peer.data());
        return;
    }
    if (qobject_cast<TarvexNpDevice *>(peer->owner()))
        assignHopDistances(all);
}

// Example: manager linked to A, A linked to B: A gets hop distance 1 and B gets 2, which
// deviceTimeout uses for their request timeouts.
void NpManager::assignHopDistances(const QList<QSharedPointer<Connection>> &start)
{
    // Breadth-first with a visited set: every station gets its shortest hop count and a ring
    // of stations ends the walk.
    QSet<TarvexNpDevice *> visited;
    QQueue<QPair<TarvexNpDevice *, int>> queue;
    auto visit = [&](const QList<QSharedPointer<Connection>> &connectors, int distance) {
        for (const QSharedPointer<Connection> &c : connectors) {
            if (!c)
                continue;
            const QList<QPointer<QObject>> peers = c->connectedObjects();
            if (peers.isEmpty())
                continue;
            Connection *pc = qobject_cast<Connection *>(peers.first().data());
            TarvexNpDevice *d = pc ? qobject_cast<TarvexNpDevice *>(pc->owner()) : nullptr;
            // Stations with network address 0 are neither numbered nor walked through.
            if (!d || d->networkAddress() == 0 || visited.contains(d))
                continue;
            visited.insert(d);
            d->setHopDistance(distance + 1);
            queue.enqueue(qMakePair(d, distance + 1));
        }
    };
    visit(start, 0);
    while (!queue.isEmpty()) {
        const QPair<TarvexNpDevice *, int> next = queue.dequeue();
        visit(next.first->connections(), next.second);
    }
}

// ---- answers and traps ----

void NpManager::receivedResponseFromTransport(TransportMessageSharedPointer message, TransportMessageId id)
{
    QSharedPointer<ExchangeMessage> exchange = message.dynamicCast<ExchangeMessage>();
    const NpControlInfo control = exchange ? exchange->parameters().value<NpControlInfo>() : NpControlInfo();
    const NpPacket packet = exchange ? exchange->data().value<NpPacket>() : NpPacket();
    if (m_externRequests.contains(id)) {
        const int r = control.command;
        const bool ok = !(
            r == NpResultUnusable || r == NpResultNoPort || r == NpResultNoAnswer || r == NpResultRefused);
        m_externRequests.remove(id);
        emit receivedExternNpResponse(packet, ok);
        return;
    }
    // Answers to the manager's own port commands and address reads end here unused.
    if (!exchange || id != qel_core::transport_facade::unsolicitedMessageId
        || control.portName != tranceiver())
        return;
    const int source = packet.sourceNetworkAddress();
    logDebug(QStringLiteral("NpManager::receivedResponseFromTransport"),
        QStringLiteral("Gotten trap NpPacket from address: ") + QString::number(source));
    NpNetwork *n = network();
    if (!n)
        return;
    const QList<QSharedPointer<TarvexNpDevice>> all = n->npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : all) {
        if (d->networkAddress() == source)
            d->receivedResponseFromTransport(message, id);
    }
}

} // namespace network
} // namespace np
