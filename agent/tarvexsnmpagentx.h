#pragma once

#include "agent/itrapnotifier.h"
#include "snmp/snmpagent.h"

#include <QAtomicPointer>
#include <QMutex>

// The program's SNMP agent: the SNMP layer's agent with the trap sink of the trap strategies.
// One process-wide instance, made on first use in the main thread; sendTraps is called from the
// map manager's thread.
//
// A notification's snmpTrapOID.0 is the station trap OID when its first binding carries that OID,
// otherwise the parameter trap OID (a parameter trap carries that OID or, in its text form, a cell
// OID under the dynamic base).
class TarvexSnmpAgentx : public SnmpAgent, public ITrapNotifier
{
    Q_OBJECT
    Q_INTERFACES(ITrapNotifier)
public:
    static TarvexSnmpAgentx* instance();
    // Hands the instance to deleteLater; the next instance() makes a new one.
    static void release();

    // The communities from the secrets storage, "public" and "private" when it holds none. They are
    // never kept in settings.xml and never logged.
    static QString readCommunity();
    static QString writeCommunity();

    // Not the singleton: a separate agent, e.g. for tests.
    explicit TarvexSnmpAgentx(QObject* parent = nullptr);
    ~TarvexSnmpAgentx() override;

    // Sends the list as one notification; nothing while the agent is stopped.
    void sendTraps(const QList<TrapNotification>& notifications) override;

protected:
    SnmpOid notificationOid(const QList<SnmpVarBind>& bindings) const override;

private:
    static QAtomicPointer<TarvexSnmpAgentx> s_instance;
    static QMutex s_instanceMutex;
};
