/*
 * Keeps one process-wide agent, made on first use and handed to deleteLater on release. It reads
 * the SNMP communities from the secrets storage, with defaults when none is stored. It turns the
 * trap strategies' notifications into SNMP variable bindings sent as one notification, whose trap
 * OID depends on the first binding's OID.
 */
#include "agent/tarvexsnmpagentx.h"

#include "foundation/constants.h"
#include "foundation/secrets.h"
#include "snmp/snmpvalueconverters.h"

#include <QMutexLocker>
#include <QVector>

QAtomicPointer<TarvexSnmpAgentx> TarvexSnmpAgentx::s_instance;
QMutex TarvexSnmpAgentx::s_instanceMutex;

namespace {

const QString kDefaultReadCommunity = QStringLiteral("public");
const QString kDefaultWriteCommunity = QStringLiteral("private");

} // namespace

TarvexSnmpAgentx* TarvexSnmpAgentx::instance()
{
    // Fast path with no lock: the acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished agent.
    if (TarvexSnmpAgentx* existing = s_instance.loadAcquire())
        return existing;
    QMutexLocker locker(&s_instanceMutex);
    // Checked again under the mutex, because another thread may have made the instance between the
    // first load and taking the lock.
    TarvexSnmpAgentx* current = s_instance.loadRelaxed();
    if (!current) {
        current = new TarvexSnmpAgentx();
        s_instance.storeRelease(current);
    }
    return current;
}

void TarvexSnmpAgentx::release()
{
    QMutexLocker locker(&s_instanceMutex);
    if (TarvexSnmpAgentx* current = s_instance.loadRelaxed()) {
        // Deletion waits until control returns to the event loop of the agent's thread, instead of
        // happening inside this call.
        current->deleteLater();
        // Cleared under the same mutex that instance() takes, so the next instance() builds a new
        // agent.
        s_instance.storeRelease(nullptr);
    }
}

QString TarvexSnmpAgentx::readCommunity()
{
    return Secrets::value(Secrets::SNMP_READ_COMMUNITY, kDefaultReadCommunity);
}

QString TarvexSnmpAgentx::writeCommunity()
{
    return Secrets::value(Secrets::SNMP_WRITE_COMMUNITY, kDefaultWriteCommunity);
}

TarvexSnmpAgentx::TarvexSnmpAgentx(QObject* parent)
    : SnmpAgent(parent)
{
}

TarvexSnmpAgentx::~TarvexSnmpAgentx() = default;

void TarvexSnmpAgentx::sendTraps(const QList<TrapNotification>& notifications)
{
    // A stopped agent drops the whole list; nothing is queued for later.
    if (!isStarted())
        return;
    // One binding per notification, in list order; reserving first avoids regrowth of the vector.
    QVector<SnmpVarBind> bindings;
    bindings.reserve(notifications.size());
    for (const TrapNotification& notification : notifications) {
        // An OID text that does not parse leaves the binding's OID empty; the agent skips such a
        // binding with a log record instead of dropping the whole notification.
        SnmpVarBind binding(SnmpOid::fromString(QString::fromLatin1(notification.oid.toLatin1())));
        // A value that has no SNMP form for its syntax code still sends the binding, with the NULL
        // value.
        if (const std::unique_ptr<SnmpValue> value = notificationValueToSnmpSyntax(notification.value, notification.syntax))
            binding.setValue(*value);
        else
            binding.setValue(SnmpValue::null());
        bindings.append(binding);
    }
    // All bindings go out together in one notification; notificationOid below chooses its trap OID
    // from them.
    notify(bindings.constData(), bindings.size());
}

SnmpOid TarvexSnmpAgentx::notificationOid(const QList<SnmpVarBind>& bindings) const
{
    // Parsed once, on the first call; C++ makes the initialisation of these static locals
    // thread-safe.
    static const SnmpOid station = SnmpOid::fromString(STATION_TRAP_OID);
    static const SnmpOid parameter = SnmpOid::fromString(PARAMETER_TRAP_OID);
    // Only the first binding decides: a first OID equal to the station trap OID gives the station
    // OID, while an empty list or any other first OID gives the parameter OID.
    if (!bindings.isEmpty() && bindings.first().oid() == station)
        return station;
    return parameter;
}
