/*
 * Keeps the device table (keyed by id) and the NP manager under the network's mutex. Callers copy
 * shared pointers out under the lock, then log, wire signals and emit outside it. Address lookups
 * scan a snapshot of the table, and block and parameter lookups go from address to device to block
 * to parameter. newDevice picks an id and an address, moves the device to the network's thread and
 * wires it to the manager if one already exists. deviceConnectionChanged resets every device and
 * emits updateConnectedDevices, which ensureManager routes to the manager, and ConnectionBatch
 * holds that pass back.
 */
#include "model/npnetwork.h"

#include <QSet>
#include <QThread>

#include <limits>

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "link/np/npdeviceinfo.h"
#include "model/connection.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

using qel_core::network::ADevice;
using qel_core::network::AManager;
using qel_core::network::AParameter;
using qel_core::network::Connection;

namespace np {
namespace network {

namespace {
// Upcasts each NP device pointer to the base type, keeping order and any null entries.
QList<QSharedPointer<ADevice>> asDevices(const QList<QSharedPointer<TarvexNpDevice>> &npDevices)
{
    QList<QSharedPointer<ADevice>> result;
    result.reserve(npDevices.size());
    for (const QSharedPointer<TarvexNpDevice> &d : npDevices)
        result.append(d);
    return result;
}
} // namespace

NpNetwork::NpNetwork(
    qint32 id, QString name, int kind, IConnectionTypeProcessor *connectionType, QObject *parent)
    : ANetwork(id, name, kind, parent)
    , m_connectionType(connectionType)
{
    // Registering the type lets NpDeviceInfo values travel through QVariant and queued signal
    // connections.
    qRegisterMetaType<NpDeviceInfo>("NpDeviceInfo");
}

NpNetwork::~NpNetwork()
{
    QMap<qint32, QSharedPointer<TarvexNpDevice>> devices;
    QSharedPointer<NpManager> manager;
    {
        QMutexLocker lock(&mutex());
        // Swapping empties the members under the lock, so the rest of the teardown runs without
        // holding the mutex.
        devices.swap(m_devices);
        manager.swap(m_manager);
    }
    // The devices and the manager end in their own thread however the network ends (their shared
    // pointers hand them to deleteLater): their timers run there.
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(devices)) {
        if (d) {
            // Copies handed out by npDevices can keep a device alive past the network, so its back
            // pointer is cleared here.
            d->setNetwork(nullptr);
            // Drops every connection from the device's signals to this network, so a surviving
            // device no longer calls into it.
            d->disconnect(this);
        }
    }
    // Releases the network's references; the deleteLater deleter ends each device in its own
    // thread once the last reference goes.
    devices.clear();
    if (manager)
        manager->setNetwork(nullptr);
}

QList<QSharedPointer<TarvexNpDevice>> NpNetwork::npDevices() const
{
    QMutexLocker lock(&mutex());
    // A snapshot in ascending id order, since QMap keeps its keys sorted.
    return m_devices.values();
}

QList<QSharedPointer<ADevice>> NpNetwork::devices() const
{
    return asDevices(npDevices());
}

QList<QSharedPointer<TarvexNpDevice>> NpNetwork::segmentNpDevices() const
{
    QList<QSharedPointer<TarvexNpDevice>> result;
    // Segment addresses that have no device are skipped, and each lookup takes the lock on its
    // own.
    const QList<quint8> addresses = segment();
    for (quint8 address : addresses) {
        QSharedPointer<TarvexNpDevice> d = deviceByAddress(address);
        if (d)
            result.append(d);
    }
    return result;
}

QList<QSharedPointer<ADevice>> NpNetwork::segmentDevices() const
{
    return asDevices(segmentNpDevices());
}

QSharedPointer<TarvexNpDevice> NpNetwork::npDevice(qint32 id) const
{
    QMutexLocker lock(&mutex());
    return m_devices.value(id);
}

QSharedPointer<ADevice> NpNetwork::device(qint32 id) const
{
    return npDevice(id);
}

QSharedPointer<TarvexNpDevice> NpNetwork::deviceByAddress(quint8 address) const
{
    const QList<QSharedPointer<TarvexNpDevice>> all = npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : all) {
        // A linear scan in id order, so if two devices share an address the one with the lower id
        // wins; null when none matches.
        if (d && d->networkAddress() == address)
            return d;
    }
    return QSharedPointer<TarvexNpDevice>();
}

QSharedPointer<TarvexNpBlock> NpNetwork::block(quint8 address, int blockId, int version) const
{
    QSharedPointer<TarvexNpDevice> d = deviceByAddress(address);
    // Both an unknown address and a blocked device give a null block, as does a block that is not
    // a TarvexNpBlock after the cast.
    if (!d || d->isBlocked())
        return QSharedPointer<TarvexNpBlock>();
    return d->block(QList<QVariant>() << blockId << version).dynamicCast<TarvexNpBlock>();
}

QSharedPointer<AParameter> NpNetwork::parameter(
    quint8 address, int blockId, int version, int parameterId) const
{
    QSharedPointer<TarvexNpBlock> b = block(address, blockId, version);
    if (!b)
        return QSharedPointer<AParameter>();
    return b->parameter(parameterId);
}

quint8 NpNetwork::firstFreeAddress() const
{
    QSet<quint8> used;
    const QList<QSharedPointer<TarvexNpDevice>> all = npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : all)
        used.insert(d->networkAddress());
    // Searches 1..254 in order, so with addresses 1, 2 and 4 in use the result is 3; it returns 0
    // when all are taken.
    for (int a = 1; a <= 254; ++a) {
        if (!used.contains(quint8(a)))
            return quint8(a);
    }
    return 0;
}

qint32 NpNetwork::newDeviceId()
{
    QMutexLocker lock(&mutex());
    qint32 id = lastDeviceId();
    do {
        // Counts on from the last id and wraps to 1 at the maximum or on a negative value,
        // skipping ids in the table. For example, last id 5 with 6 and 7 taken gives 8.
        id = (id >= std::numeric_limits<qint32>::max() || id < 0) ? 1 : id + 1;
    } while (m_devices.contains(id));
    setLastDeviceId(id);
    return id;
}

QSharedPointer<ADevice> NpNetwork::newDevice(qint32 id, QVariant address, QString name)
{
    {
        QMutexLocker lock(&mutex());
        if (m_devices.size() >= MaxDevices) {
            // The lock is released before logging, so the log call never runs under the mutex.
            lock.unlock();
            LogSystem::instance()->error(QStringLiteral("NpNetwork::newDevice"),
                QStringLiteral("Exceeded maximum number of np devices in network."));
            return QSharedPointer<ADevice>();
        }
    }
    // A positive id is used as given and becomes the last id, so later newDeviceId calls count on
    // from it.
    if (id > 0) {
        QMutexLocker lock(&mutex());
        setLastDeviceId(id);
    } else {
        id = newDeviceId();
    }
    quint8 npAddress;
    // A null or empty address takes the first free one; otherwise only the low byte is kept, so
    // "300" gives 44.
    if (address.isNull() || address.toString().isEmpty())
        npAddress = firstFreeAddress();
    else
        npAddress = quint8(address.toInt() & 0xFF);

    // The deleteLater deleter makes the device end through its own event loop instead of on
    // whichever thread drops the last reference.
    QSharedPointer<TarvexNpDevice> device(new TarvexNpDevice(id, name), &QObject::deleteLater);
    device->setProperty("DeviceType", QStringLiteral("PDH"));
    device->setNetwork(this);
    // Runs the device's timers and queued slots in the network's thread.
    if (device->thread() != thread())
        device->moveToThread(thread());
    LogSystem::instance()->debug(QStringLiteral("NpNetwork::newDevice"),
        QStringLiteral("Created device id=") + QString::number(id) + QStringLiteral("; name=") + name);
    QSharedPointer<NpManager> manager;
    {
        QMutexLocker lock(&mutex());
        m_devices.insert(id, device);
        manager = m_manager;
    }
    TarvexNpDevice *d = device.data();
    // The manager wiring and the manager's polling settings apply only when a manager already
    // exists, and ensureManager does not revisit earlier devices.
    if (manager) {
        NpManager *m = manager.data();
        connect(
            d, &TarvexNpDevice::reconfigureDevice, m, &NpManager::onReconfigureDevice, Qt::QueuedConnection);
        connect(d, &TarvexNpDevice::deviceConnectionChanged, this, &NpNetwork::deviceConnectionChanged,
            Qt::DirectConnection);
        connect(d, &TarvexNpDevice::clearDeviceQueue, m, &NpManager::clearDeviceQueue);
        connect(m, &AManager::updateOnTimer, d, static_cast<void (ADevice::*)(bool)>(&ADevice::onTimerUpdate),
            Qt::QueuedConnection);
        connect(d, &TarvexNpDevice::dataToTransport, m, &NpManager::dataToTransport, Qt::QueuedConnection);
        connect(m, &NpManager::clearDeviceRequests, d, &TarvexNpDevice::stopProcess, Qt::QueuedConnection);

        // The chosen address reaches the device only through this info, together with the polling
        // interval, tries and timeout copied from the manager.
        const NpDeviceInfo managerInfo = m->deviceInfo().value<NpDeviceInfo>();
        NpDeviceInfo info = d->info().value<NpDeviceInfo>();
        info.setNetworkAddress(npAddress);
        info.setPolling(managerInfo.polling());
        info.setTries(managerInfo.tries());
        info.setTimeout(managerInfo.timeout());
        d->setPollingInterval(managerInfo.polling());
        d->setInfo(QVariant::fromValue(info));
        emit networkModified();
    }
    // These connections are made whether or not a manager exists.
    connect(
        d, &TarvexNpDevice::addressesConflict, this, &NpNetwork::onAddressesConflict, Qt::QueuedConnection);
    connect(d, &ADevice::makeClientsReport, this, &NpNetwork::objectClientReport, Qt::QueuedConnection);
    connect(d, &ADevice::modified, this, &NpNetwork::networkModified);
    return device;
}

bool NpNetwork::deleteDevice(qint32 id)
{
    LogSystem::instance()->debug(QStringLiteral("NpNetwork::deleteDevice"),
        QStringLiteral("Trying to delete device id=") + QString::number(id));
    QSharedPointer<TarvexNpDevice> device;
    {
        QMutexLocker lock(&mutex());
        // Taken out under the lock; stopProcess and the emit run after it is released. An unknown
        // id returns false with nothing emitted.
        device = m_devices.take(id);
    }
    if (!device)
        return false;
    device->stopProcess();
    emit networkModified();
    return true;
}

QSharedPointer<AManager> NpNetwork::manager() const
{
    return npManager();
}

QSharedPointer<NpManager> NpNetwork::npManager() const
{
    QMutexLocker lock(&mutex());
    return m_manager;
}

QSharedPointer<AManager> NpNetwork::ensureManager()
{
    {
        QMutexLocker lock(&mutex());
        // The manager is made once; later calls return the stored one.
        if (m_manager)
            return m_manager;
    }
    // Made without a parent so that the shared pointer and its deleteLater deleter own it; its
    // timers move with it to the network's thread.
    QSharedPointer<NpManager> manager(new NpManager(m_connectionType, nullptr), &QObject::deleteLater);
    if (manager->thread() != thread())
        manager->moveToThreadWithTimers(thread());
    manager->setNetwork(this);
    {
        QMutexLocker lock(&mutex());
        m_manager = manager;
    }
    NpManager *m = manager.data();
    // A direct connection runs the manager's update synchronously in the emitting thread, right
    // after the devices are reset.
    connect(this, &NpNetwork::updateConnectedDevices, m, &NpManager::updateConnectedDevices,
        Qt::DirectConnection);
    connect(m, &NpManager::managerConnectionChanged, this, &NpNetwork::deviceConnectionChanged,
        Qt::DirectConnection);
    connect(m, &NpManager::makeClientsReport, this, &NpNetwork::objectClientReport, Qt::QueuedConnection);
    connect(m, &AManager::modified, this, &NpNetwork::networkModified);
    return manager;
}

QString NpNetwork::protocol() const
{
    return QStringLiteral("NP");
}

bool NpNetwork::canConnect(Connection *a, Connection *b)
{
    if (!a || !b)
        return false;
    NpManager *m = qobject_cast<NpManager *>(a->owner());
    if (!m)
        m = qobject_cast<NpManager *>(b->owner());
    // A link with a manager end is allowed only once the manager has a transceiver chosen;
    // otherwise a message report is emitted and the link refused.
    if (m) {
        if (m->tranceiver().isEmpty()) {
            emit makeClientsReport(qel_core::network::MessageReason,
                QList<QVariant>() << QVariant(QStringLiteral("Сначала требуется выбрать интерфейс!")));
            return false;
        }
        return true;
    }
    TarvexNpDevice *da = qobject_cast<TarvexNpDevice *>(a->owner());
    TarvexNpDevice *db = qobject_cast<TarvexNpDevice *>(b->owner());
    if (da && db) {
        // Between two devices, a second link between the same pair is refused with a message
        // report, and any other pair of owners is refused.
        if (da->isConnectedTo(db)) {
            emit makeClientsReport(qel_core::network::MessageReason,
                QList<QVariant>() << QVariant(QStringLiteral("Соединений достаточно")));
            return false;
        }
        return true;
    }
    return false;
}

void NpNetwork::objectClientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values)
{
    // Forwards to the base class; it is the slot target for the report connections made in
    // newDevice and ensureManager.
    ANetwork::objectClientReport(reason, values);
}

NpNetwork::ConnectionBatch::ConnectionBatch(NpNetwork *network)
    : m_network(network)
{
    QMutexLocker lock(&network->mutex());
    // A counter, so batches can nest and only the end of the outermost one triggers the pass.
    ++network->m_connectionBatches;
}

NpNetwork::ConnectionBatch::~ConnectionBatch()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_network->mutex());
        if (--m_network->m_connectionBatches == 0) {
            changed = m_network->m_connectionsChanged;
            // The flag is reset so that the next batch starts clean.
            m_network->m_connectionsChanged = false;
        }
    }
    // Called after unlocking, since deviceConnectionChanged takes the mutex itself.
    if (changed)
        m_network->deviceConnectionChanged();
}

void NpNetwork::deviceConnectionChanged()
{
    {
        QMutexLocker lock(&mutex());
        // Inside a batch, the pass is only recorded and runs when the last batch ends.
        if (m_connectionBatches > 0) {
            m_connectionsChanged = true;
            return;
        }
    }
    const QList<QSharedPointer<TarvexNpDevice>> all = npDevices();
    for (const QSharedPointer<TarvexNpDevice> &d : all) {
        // Every device loses its hop distance (-1) and its blocked state before the manager
        // recomputes them from updateConnectedDevices.
        d->setHopDistance(-1);
        LogSystem::instance()->debug(QStringLiteral("NpNetwork::deviceConnectionChanged"),
            QStringLiteral("Unblocking device: ") + d->addressString());
        d->setBlocked(false);
    }
    emit updateConnectedDevices();
}

void NpNetwork::onAddressesConflict(TarvexNpDevice *device)
{
    if (!device)
        return;
    QSharedPointer<NpManager> manager = npManager();
    if (!manager)
        return;
    // Moves the manager's link to the conflicting device. The first peer of the manager's first
    // connector gives the connector name, and the device's connector of that name becomes the new
    // end.
    QSharedPointer<Connection> own = manager->connection(QStringLiteral("np_manager"));
    const QList<QSharedPointer<Connection>> connectors = manager->connections();
    if (!own || connectors.isEmpty() || !connectors.first())
        return;
    const QList<QPointer<QObject>> peers = connectors.first()->connectedObjects();
    if (peers.isEmpty())
        return;
    Connection *oldPeer = qobject_cast<Connection *>(peers.first().data());
    if (!oldPeer)
        return;
    QSharedPointer<Connection> target = device->connection(oldPeer->name());
    if (!target)
        return;
    // Only the old peer's side is unlinked; the manager's connection is then linked both ways to
    // the device's connector before the device is pinged.
    oldPeer->removeConnection(own.data());
    own->addConnection(target.data());
    target->addConnection(own.data());
    emit networkModified();
    device->ping();
}

} // namespace network
} // namespace np
