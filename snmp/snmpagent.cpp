/*
 * Runs the SNMP agent by assembling its configuration, its served objects and its worker pool and
 * handing them to the engine. start checks its arguments, copies the lock-guarded settings into
 * the engine configuration, puts the three system objects ahead of the caller's entries and builds
 * a dispatcher from those under the served root. stop clears the started flag, stops the engine
 * and waits for the pool. Settings and trap destinations are guarded by m_lock, while the started
 * flag is atomic so that isStarted and notify work from other threads. Every entry passed to start
 * stays owned until the agent is destroyed.
 */
#include "snmp/snmpagent.h"

#include "foundation/ipv4address.h"
#include "foundation/logsystem.h"
#include "snmp/snmpdispatcher.h"
#include "snmp/snmpengine.h"
#include "snmp/snmpmibentry.h"
#include "snmp/snmpmibleaf.h"
#include "snmp/snmpuptimeleaf.h"
#include "snmp/snmpworkerpool.h"

#include <QDir>

namespace {
// Standard MIB-II sysDescr.0, sysObjectID.0 and sysUpTime.0, and the SNMPv2 coldStart notification
// OID.
const SnmpOid kSysDescr0{1, 3, 6, 1, 2, 1, 1, 1, 0};
const SnmpOid kSysObjectId0{1, 3, 6, 1, 2, 1, 1, 2, 0};
const SnmpOid kSysUpTime0{1, 3, 6, 1, 2, 1, 1, 3, 0};
const SnmpOid kColdStart{1, 3, 6, 1, 6, 3, 1, 1, 5, 1};
} // namespace

SnmpAgent::SnmpAgent(QObject* parent)
    : QObject(parent), m_engine(new SnmpEngine), m_stateFolder(QDir::temp().filePath(QStringLiteral("kavrix-snmp")))
{
}

// The engine and the pool go before the entries, so no worker can still be using an entry when it
// is deleted.
SnmpAgent::~SnmpAgent()
{
    stop();
    m_engine.reset();
    m_pool.reset();
    qDeleteAll(m_entries);
}

bool SnmpAgent::start(const QHostAddress& address, unsigned short port, const QString& name, const QString& version,
                      const QString& baseOid, const QList<SnmpMibEntry*>& entries, unsigned int threads,
                      const QString& readCommunity, const QString& writeCommunity)
{
    const QString who = QStringLiteral("SnmpAgent::start");
    // Taken before any check, so the entries are owned and later deleted even when start fails.
    m_entries += entries;
    if (isStarted()) {
        LogSystem::instance()->error(who, QStringLiteral("The agent is running already"));
        return false;
    }
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        LogSystem::instance()->error(who, QStringLiteral("Not an IPv4 address: ") + address.toString());
        return false;
    }
    bool ok = false;
    const SnmpOid base = SnmpOid::fromString(baseOid, &ok);
    // A base OID of fewer than two arcs is refused, as is one that does not parse.
    if (!ok || base.size() < 2) {
        LogSystem::instance()->error(who, QStringLiteral("Bad base OID: ") + baseOid);
        return false;
    }
    if (readCommunity.isEmpty() || writeCommunity.isEmpty()) {
        LogSystem::instance()->error(who, QStringLiteral("Empty community"));
        return false;
    }

    SnmpEngine::Config config;
    {
        QMutexLocker lock(&m_lock);
        m_baseOid = base;
        config.trapPort = m_trapPort;
        config.stateFolder = m_stateFolder;
        config.trapDestinations = m_trapDestinations;
    }
    QDir().mkpath(config.stateFolder);
    config.address = address;
    config.port = port;
    config.readCommunity = readCommunity;
    config.writeCommunity = writeCommunity;

    SnmpEngine* engine = m_engine.get();
    QList<SnmpMibEntry*> served;
    // The system objects come first in the list, so a caller's entry with one of their OIDs is the
    // one the dispatcher rejects.
    served << new SnmpMibLeaf(kSysDescr0, SnmpMibLeaf::ReadOnly,
                              SnmpValue::octetString((name + QLatin1Char(' ') + version).toUtf8()))
           << new SnmpMibLeaf(kSysObjectId0, SnmpMibLeaf::ReadOnly, SnmpValue::objectId(base))
           << new SnmpUpTimeLeaf(kSysUpTime0, [engine]() { return engine->upTime(); });
    m_entries += served;
    const SnmpOid root = SnmpEngine::servedRoot();
    // Only the caller's entries are checked against the served root; a null entry or one with an
    // empty OID passes here and is rejected and logged by the dispatcher.
    for (SnmpMibEntry* e : entries) {
        if (e && !e->oid().isEmpty() && !e->oid().startsWith(root)) {
            LogSystem::instance()->error(who, QStringLiteral("Object not served, outside ") + root.toString()
                                                  + QStringLiteral(": ") + e->oid().toString());
            continue;
        }
        served += e;
    }
    auto dispatcher = std::make_shared<SnmpDispatcher>(served);
    for (SnmpMibEntry* e : dispatcher->rejected()) {
        LogSystem::instance()->error(who, QStringLiteral("Object not served, OID missing or taken twice: ")
                                              + (e ? e->oid().toString() : QStringLiteral("null")));
    }

    // A threads value of 0 still makes one worker; an existing pool is kept when its size already
    // matches.
    const int poolSize = int(qMax(1u, threads));
    if (!m_pool || m_pool->size() != poolSize)
        m_pool.reset(new SnmpWorkerPool(poolSize));

    if (!m_engine->start(config, dispatcher, m_pool.get()))
        return false;
    // The flag is set only after the engine has started; the release pairs with the acquire in
    // isStarted.
    m_started.storeRelease(1);
    return true;
}

void SnmpAgent::stop()
{
    // Cleared first, so notify calls from other threads stop reaching the engine while it shuts
    // down.
    m_started.storeRelease(0);
    m_engine->stop();
    if (m_pool && !m_pool->finishRunning(requestWait())) {
        LogSystem::instance()->error(QStringLiteral("SnmpAgent::stop"),
                                     QStringLiteral("Requests still running after the wait: ")
                                         + QString::number(m_pool->running()));
    }
}

void SnmpAgent::setRequestWait(int msecs)
{
    QMutexLocker lock(&m_lock);
    m_requestWait = msecs;
}

int SnmpAgent::requestWait() const
{
    QMutexLocker lock(&m_lock);
    return m_requestWait;
}

int SnmpAgent::runningRequests() const
{
    return m_pool ? m_pool->running() : 0;
}

bool SnmpAgent::isStarted() const
{
    return m_started.loadAcquire() != 0;
}

void SnmpAgent::setTrapPort(unsigned short port)
{
    QMutexLocker lock(&m_lock);
    m_trapPort = port;
}

unsigned short SnmpAgent::trapPort() const
{
    QMutexLocker lock(&m_lock);
    return m_trapPort;
}

void SnmpAgent::setStateFolder(const QString& folder)
{
    QMutexLocker lock(&m_lock);
    m_stateFolder = folder;
}

QString SnmpAgent::stateFolder() const
{
    QMutexLocker lock(&m_lock);
    return m_stateFolder;
}

void SnmpAgent::updateTrapAddresses(const QList<QString>& addresses)
{
    QList<quint32> accepted;
    for (const QString& text : addresses) {
        quint32 ip = 0;
        if (text.isEmpty() || !parseIpv4Address(text, &ip) || ip == 0) {
            LogSystem::instance()->debug(QStringLiteral("SnmpAgent::updateTrapAddresses"),
                                         QStringLiteral("Trap destination skipped, not an IPv4 address: \"")
                                             + text + QLatin1Char('"'));
            continue;
        }
        if (!accepted.contains(ip))
            accepted.append(ip);
    }
    unsigned short port = 162;
    {
        QMutexLocker lock(&m_lock);
        // The list is stored for the next start and the port is read under the same lock, then
        // both go to the engine outside it.
        m_trapDestinations = accepted;
        port = m_trapPort;
    }
    m_engine->setTrapDestinations(accepted, port);
}

void SnmpAgent::sendColdStartNotification()
{
    notify(kColdStart, QList<SnmpVarBind>());
}

void SnmpAgent::notify(const SnmpOid& trapOid, const QList<SnmpVarBind>& bindings)
{
    if (!isStarted())
        return;
    QList<SnmpVarBind> sent;
    sent.reserve(bindings.size());
    for (const SnmpVarBind& b : bindings) {
        if (b.oid().isEmpty()) {
            LogSystem::instance()->error(QStringLiteral("SnmpAgent::notify"),
                                         QStringLiteral("Binding without OID left out of the notification, value=")
                                             + b.value().toPrintable());
            continue;
        }
        sent.append(b);
    }
    m_engine->sendNotification(trapOid, sent);
}

void SnmpAgent::notify(const SnmpVarBind* bindings, int count)
{
    QList<SnmpVarBind> list;
    // A null array or a non-positive count gives an empty binding list.
    for (int i = 0; bindings && i < count; ++i)
        list.append(bindings[i]);
    notify(notificationOid(list), list);
}

SnmpOid SnmpAgent::notificationOid(const QList<SnmpVarBind>&) const
{
    QMutexLocker lock(&m_lock);
    return m_baseOid;
}
