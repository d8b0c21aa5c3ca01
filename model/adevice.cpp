/*
 * Shared behaviour of a network station: identity and flags behind one mutex, a polling timer
 * driven through the startPolling and stopPolling signals, online transitions, the parameter
 * update cycle and alarm reports. An update cycle starts in onTimerUpdate, which records whether
 * it is a guarantee update and schedules onTimerUpdate2 after a delay. onTimerUpdate2 takes the
 * parameters from the subclass and asks each telemetry parameter to update. Going online queues a
 * guarantee cycle, and going offline marks every block offline. State changes leave as signals,
 * and client reports go out through makeClientsReport with the device id among the values.
 */
#include "model/adevice.h"

#include <cstdlib>

#include <QQueue>
#include <QSet>

#include "foundation/logsystem.h"
#include "model/ablock.h"
#include "model/aparameter.h"
#include "model/clientreportindex.h"
#include "model/connection.h"
#include "model/setter.h"
#include "model/tparameter.h"

namespace qel_core {
namespace network {

namespace {
// A function-local static, so it is built on first use and shared by every device. It stays empty
// until setUpdateDelaySource fills it.
std::function<int()> &delaySource()
{
    static std::function<int()> source;
    return source;
}

int nextUpdateDelay()
{
    const std::function<int()> &source = delaySource();
    if (source)
        return source();
    // With no source set, the delay is 1..10000 ms. Devices that start together then spread their
    // cycles over up to ten seconds.
    return std::rand() % 10000 + 1;
}
} // namespace

ADevice::ADevice(int id, QString name, QObject *parent)
    : RequestSender(parent)
    , m_name(name.isEmpty() ? QStringLiteral("Безымянное ") : name)
    , m_pollingTimer(this)
    , m_id(id)
{
    // Both reason types are registered before any signal carrying them can be queued across
    // threads.
    registerClientReasonType();
    registerReasonType();
    m_flags.setFlag(DeviceBlockedFlag, false);
    m_flags.setFlag(DeviceWorkFlag, true);
    m_flags.setFlag(DeviceUnusedFlag, false);
    m_flags.setFlag(DeviceOnlineFlag, false);
    // A child, so that it follows the device into the model's thread.
    m_pollingTimer.setInterval(m_pollingInterval);
    connect(&m_pollingTimer, &QTimer::timeout, this, &ADevice::onPollingTimer);
    // The timer is started and stopped through signals rather than direct calls. A caller in
    // another thread then reaches it through a queued connection.
    connect(this, &ADevice::startPolling, &m_pollingTimer, QOverload<>::of(&QTimer::start));
    connect(this, &ADevice::stopPolling, &m_pollingTimer, &QTimer::stop);
}

ADevice::~ADevice()
{
    m_pollingTimer.stop();
    // Children only to follow the device between threads: a holder of their shared pointers may
    // outlive the device.
    for (const QSharedPointer<Connection> &c : qAsConst(m_connections)) {
        if (c)
            c->setParent(nullptr);
    }
    if (m_pingParameter)
        m_pingParameter->setParent(nullptr);
    LogSystem::instance()->debug(
        QStringLiteral("ADevice::~ADevice"), QStringLiteral("Device is successfully deleted."));
}

void ADevice::setUpdateDelaySource(std::function<int()> source)
{
    // Not guarded by a lock, so it must be set before any device schedules an update.
    delaySource() = std::move(source);
}

QSharedPointer<ABlock> ADevice::blockByHash(const QByteArray &hash) const
{
    // Null blocks are skipped, and the first block whose hash matches wins. If none matches, an
    // empty pointer is returned.
    const QList<QSharedPointer<ABlock>> all = blocks();
    for (const QSharedPointer<ABlock> &b : all) {
        if (b && b->hash() == hash)
            return b;
    }
    return QSharedPointer<ABlock>();
}

void ADevice::setBlocked(bool blocked)
{
    // Setting the current state again does nothing and emits no signal.
    if (blocked == m_flags.testFlag(DeviceBlockedFlag))
        return;
    m_flags.setFlag(DeviceBlockedFlag, blocked);
    // Only blocking stops the work in progress. Unblocking emits the same signals but restarts
    // nothing.
    if (blocked)
        stopProcess();
    emit blockedChanged();
    emit deviceUpdated();
}

QList<QSharedPointer<Connection>> ADevice::connections() const
{
    return m_connections;
}

int ADevice::timeout() const
{
    return m_timeout;
}

void ADevice::setTimeout(int timeout)
{
    {
        QMutexLocker lock(&m_mutex);
        if (timeout == m_timeout)
            return;
        // Values below 1 are stored as 1. The early return compares the requested value, not the
        // clamped one, so setTimeout(0) while 1 is stored still emits modified.
        m_timeout = timeout < 1 ? 1 : timeout;
    }
    emit modified();
}

QList<QSharedPointer<AParameter>> ADevice::parametersByProperty(
    const QString &name, const QVariant &value) const
{
    QList<QSharedPointer<AParameter>> result;
    // Converted once, because QObject::property takes a char pointer to the dynamic property name.
    const QByteArray key = name.toUtf8();
    const QList<QSharedPointer<ABlock>> all = blocks();
    for (const QSharedPointer<ABlock> &b : all) {
        if (!b)
            continue;
        const QList<QSharedPointer<AParameter>> params = b->parameters();
        for (const QSharedPointer<AParameter> &p : params) {
            if (!p)
                continue;
            const QVariant property = p->property(key.constData());
            // An invalid value matches every parameter that has the property at all. Otherwise the
            // values must be equal: with value 5, a parameter whose property holds 5 matches and
            // one holding 6 does not.
            if (property.isValid() && (!value.isValid() || value == property))
                result.append(p);
        }
    }
    return result;
}

void ADevice::clear()
{
    LogSystem::instance()->debug(
        QStringLiteral("ADevice::clear"), QStringLiteral("Blocking device: ") + addressString());
    // Blocking stops the processing first, and only then is the polling timer stopped through its
    // signal.
    setBlocked(true);
    emit stopPolling();
}

int ADevice::id() const
{
    QMutexLocker lock(&m_mutex);
    return m_id;
}

QString ADevice::name() const
{
    QMutexLocker lock(&m_mutex);
    return m_name;
}

int ADevice::pollingInterval() const
{
    return m_pollingInterval;
}

QSharedPointer<Connection> ADevice::connection(const QString &name) const
{
    const QList<QSharedPointer<Connection>> all = connections();
    for (const QSharedPointer<Connection> &c : all) {
        if (c && c->name() == name)
            return c;
    }
    return QSharedPointer<Connection>();
}

void ADevice::setId(int id)
{
    QMutexLocker lock(&m_mutex);
    m_id = id;
}

void ADevice::setName(const QString &name)
{
    {
        QMutexLocker lock(&m_mutex);
        if (name == m_name)
            return;
        m_name = name;
    }
    emit deviceUpdated();
    emit modified();
}

void ADevice::setPollingInterval(int interval)
{
    int stored;
    {
        QMutexLocker lock(&m_mutex);
        if (interval == m_pollingInterval)
            return;
        // Intervals under 50 ms switch polling off. For example, 30 is stored as 0 and emits
        // stopPolling, while 200 is stored as is and restarts the timer with it.
        stored = interval < 50 ? 0 : interval;
        m_pollingInterval = stored;
    }
    m_pollingTimer.setInterval(stored);
    if (stored != 0)
        emit startPolling();
    else
        emit stopPolling();
    emit modified();
}

void ADevice::setWorkState(bool work)
{
    {
        QMutexLocker lock(&m_mutex);
        if (work == m_flags.testFlag(DeviceWorkFlag))
            return;
        m_flags.setFlag(DeviceWorkFlag, work);
    }
    emit deviceUpdated();
}

void ADevice::setUpdatePending(bool pending)
{
    QMutexLocker lock(&m_mutex);
    m_flags.setFlag(DeviceUpdateOwedFlag, pending);
}

void ADevice::setOnline(bool online)
{
    if (online == m_flags.testFlag(DeviceOnlineFlag))
        return;
    LogSystem::instance()->debug(QStringLiteral("ADevice::setOnline"),
        QStringLiteral("Device changes online status=")
            + (online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")) + QStringLiteral(". device=")
            + addressString());
    {
        QMutexLocker lock(&m_mutex);
        m_flags.setFlag(DeviceOnlineFlag, online);
        if (online) {
            // Coming online owes a full update. The queued call runs onTimerUpdate(true) later in
            // the device's thread, after this lock has been released.
            m_flags.setFlag(DeviceUpdateOwedFlag, true);
            QMetaObject::invokeMethod(this, "onTimerUpdate", Qt::QueuedConnection, Q_ARG(bool, true));
        }
    }
    if (!online) {
        // Going offline pushes the state down to every block. Coming online leaves the blocks to
        // their own checks.
        const QList<QSharedPointer<ABlock>> all = blocks();
        for (const QSharedPointer<ABlock> &b : all) {
            if (b)
                b->setOnline(false);
        }
    }
    QList<QVariant> values;
    // The report holds the device id, then the new state.
    values << QVariant(int(id())) << QVariant(online);
    Q_ASSERT(
        values.size() == report::OnlineDeviceValueCount && values.at(report::OnlineState).toBool() == online);
    emit makeClientsReport(OnlineChangeDeviceReason, values);
}

void ADevice::ping()
{
    // The ping parameter asks for its update with argument 0. onTimerUpdate2 passes 10 for the
    // same call.
    if (m_pingParameter)
        m_pingParameter->onUpdateNext(0);
}

void ADevice::onPingResponsed(bool ok)
{
    // A device kind without a presence check keeps its state.
    if (!m_pingParameter)
        return;
    // The request flag is cleared so that the next ping can be sent.
    if (TParameter *t = qobject_cast<TParameter *>(m_pingParameter.data()))
        t->setRequested(false);
    setOnline(ok);
    // On success setOnline(true) is called once more inside onPingSucceeded, and that second call
    // returns early.
    if (ok)
        onPingSucceeded();
}

void ADevice::onPingSucceeded()
{
    const QList<QSharedPointer<ABlock>> all = blocks();
    for (const QSharedPointer<ABlock> &b : all) {
        // Only blocks with id 11 are marked online on a successful ping.
        if (b && b->id() == 11)
            b->setOnline(true);
    }
    setOnline(true);
}

void ADevice::onTimerUpdate(bool guarantee)
{
    QMutexLocker lock(&m_mutex);
    // A plain request does not displace a guarantee update that is still waiting. A second
    // guarantee request schedules another run.
    if (!guarantee && m_flags.testFlag(DeviceGuaranteePendingFlag))
        return;
    m_flags.setFlag(DeviceGuaranteePendingFlag, guarantee);
    // Every accepted call schedules its own single shot. Each run of onTimerUpdate2 reads and
    // clears the pending flag.
    QTimer::singleShot(nextUpdateDelay(), this, &ADevice::onTimerUpdate2);
}

void ADevice::onTimerUpdate2()
{
    bool g;
    {
        QMutexLocker lock(&m_mutex);
        g = m_flags.testFlag(DeviceGuaranteePendingFlag);
        // Cleared here, so a later plain request is accepted again.
        m_flags.setFlag(DeviceGuaranteePendingFlag, false);
    }
    if (isBlocked() || !isWork()) {
        if (g) {
            QMutexLocker lock(&m_mutex);
            // A guarantee update that cannot run while the device is blocked or out of work is
            // kept as an owed update. The next cycle after that state ends then does the full
            // update.
            m_flags.setFlag(DeviceUpdateOwedFlag, true);
        }
        LogSystem::instance()->debug(QStringLiteral("ADevice::onTimerUpdate"),
            QStringLiteral("Device ") + addressString() + QStringLiteral(" ignores ")
                + (g ? QStringLiteral("guarantee ") : QString())
                + QStringLiteral("parameters update cause it is blocked."));
        return;
    }
    if (g)
        LogSystem::instance()->debug(QStringLiteral("ADevice::onTimerUpdate"),
            QStringLiteral("Device ") + addressString() + QStringLiteral(" starts guarantee update."));
    else
        g = m_flags.testFlag(DeviceUpdateOwedFlag);
    // The argument selects the parameter set. It is true on guarantee or owed cycles.
    QList<QSharedPointer<AParameter>> list = parameters(g);
    if (g) {
        QMutexLocker lock(&m_mutex);
        m_flags.setFlag(DeviceUpdateOwedFlag, false);
    }
    // The ping parameter is updated in every cycle. When there is none, the empty pointer fails
    // the cast below and is skipped.
    list.append(m_pingParameter);
    LogSystem::instance()->debug(QStringLiteral("ADevice::onTimerUpdate"),
        QStringLiteral("Trying to update ") + QString::number(list.size())
            + QStringLiteral(" parameters of device: ") + addressString());
    for (const QSharedPointer<AParameter> &p : qAsConst(list)) {
        TParameter *t = qobject_cast<TParameter *>(p.data());
        if (!t)
            continue;
        const QVariant stored = t->value(false);
        // Only auto-updated parameters with a valid stored value and an access mode other than
        // OperationAccess refresh their current_db_value.
        if (t->isAutoupdate() && stored.isValid() && t->accessMode() != OperationAccess) {
            const QString text = stored.toString();
            const QString previous = t->property("current_db_value").toString();
            // The property is rewritten when the text changed. A guarantee cycle rewrites it even
            // when the text is unchanged.
            if (text != previous || g)
                Setter::setProperty(t, QStringLiteral("current_db_value"), QVariant(text));
            if (g && t->avary())
                t->refreshAvary();
        }
        // Every telemetry parameter in the list asks for an update, whether or not its stored
        // value was refreshed above.
        t->onUpdateNext(10);
    }
}

void ADevice::onPollingTimer() { }

void ADevice::onChangedConnections()
{
    emit deviceUpdated();
    emit modified();
}

void ADevice::objectClientReport(ClientReasonType reason, QList<QVariant> values)
{
    // The device id is appended last, after the caller's values.
    values.append(QVariant(int(id())));
    emit makeClientsReport(reason, values);
}

void ADevice::onBlockAvary() { }

void ADevice::onUpdateOnline(bool online)
{
    const QList<QSharedPointer<ABlock>> all = blocks();
    // The first block's state overrides the argument whenever such a block exists. The argument
    // only decides for a device without blocks.
    if (!all.isEmpty() && all.first())
        online = all.first()->isOnline();
    if (online == isOnline())
        return;
    setOnline(online);
    const bool state = isOnline();
    for (const QSharedPointer<Connection> &c : qAsConst(m_connections)) {
        // Connections follow the device's online state, so links of an offline device become
        // invalid.
        if (c)
            c->setValid(state);
    }
    emit deviceUpdated();
}

void ADevice::onParameterStateChanged(ReasonType reason, const QVariant &value)
{
    takeParameterState(sender(), reason, value);
}

void ADevice::takeParameterState(QObject *parameter, ReasonType reason, const QVariant &value)
{
    if (isOffline())
        return;
    // Only alarm changes and alarm refreshes are reported, and only while the device is online.
    if (reason != AvaryChangedReason && reason != AvaryRefreshReason)
        return;
    TParameter *p = qobject_cast<TParameter *>(parameter);
    if (!p)
        return;
    QList<QVariant> values;
    // A refresh reports severity 255. A change reports the parameter's severity, and a severity
    // that does not parse as a number is reported as 0.
    int severity = 255;
    if (reason != AvaryRefreshReason) {
        bool ok = false;
        severity = p->severity().toInt(&ok);
        if (!ok)
            severity = 0;
    }
    values << QVariant(severity);
    QString display = p->displayValue(QVariant());
    if (!p->hasAliases())
        display += QStringLiteral(" ") + p->units();
    values << QVariant(display);
    values << p->value(false);
    values << QVariant(p->title());
    ABlock *b = p->block();
    values << QVariant(b ? b->hash() : QByteArray());
    values << QVariant(int(id()));
    values << QVariant(b ? b->id() : 0);
    values << QVariant(b ? b->version() : 0);
    values << QVariant(p->id());
    // The display name falls back to the object name when it is empty.
    values << QVariant(p->displayName().isEmpty() ? p->objectName() : p->displayName());
    Q_ASSERT(
        values.size() == report::AlarmDeviceValueCount && values.at(report::AlarmDeviceId).toInt() == id());
    // The value's truth chooses between the alarm-on and alarm-off report. Both carry the same
    // values.
    if (value.toBool())
        emit makeClientsReport(AvaryOnParameterReason, values);
    else
        emit makeClientsReport(AvaryOffParameterReason, values);
}

bool ADevice::isConnectedTo(ADevice *other) const
{
    // A device without connections, on either side, is never reached.
    if (!other || m_connections.isEmpty() || other->connections().isEmpty())
        return false;
    const int target = other->id();
    QSet<const ADevice *> visited;
    QQueue<const ADevice *> queue;
    visited.insert(this);
    queue.enqueue(this);
    while (!queue.isEmpty()) {
        const ADevice *current = queue.dequeue();
        const QList<QSharedPointer<Connection>> own = current->connections();
        for (const QSharedPointer<Connection> &c : own) {
            if (!c)
                continue;
            const QList<QPointer<QObject>> peers = c->connectedObjects();
            for (const QPointer<QObject> &peer : peers) {
                Connection *pc = qobject_cast<Connection *>(peer.data());
                if (!pc)
                    continue;
                ADevice *d = qobject_cast<ADevice *>(pc->owner());
                if (!d)
                    continue;
                // Devices are matched by id, not by identity. The target is tested before the
                // visited check, so it is found on its first appearance.
                if (d->id() == target)
                    return true;
                // The visited set ends the search in rings. For A-B-C-A, C reports A as a peer,
                // and A is skipped because it was inserted before the loop.
                if (visited.contains(d))
                    continue;
                visited.insert(d);
                queue.enqueue(d);
            }
        }
    }
    return false;
}

} // namespace network
} // namespace qel_core
