#pragma once

#include "snmp/snmpoid.h"
#include "snmp/snmpvarbind.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QMutex>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class SnmpMibEntry;
class SnmpEngine;
class SnmpWorkerPool;

// The SNMP agent: serves the given MIB entries over SNMPv1/v2c on one IPv4 address and UDP
// port, and sends SNMPv2c notifications to the trap destinations.
//
// One engine thread owns the SNMP library; every request is handed to a pool of worker threads
// (QThreads with event dispatchers, so a call may run a nested event loop) that run the objects'
// update/get/set calls, and the answer is completed back in the engine thread. A slow SET on one
// worker therefore holds up neither a GET nor a SET of another object; at most `threads`
// requests are served at once, the others wait for a free worker.
//
// GET answers noSuchObject for an OID under no object, noSuchInstance for a missing table cell
// or an object that answered without a value (a NULL value); GETNEXT/GETBULK pass such objects
// over. SET: noCreation for a missing cell, notWritable for a read-only or unknown object,
// wrongType from the object's preparation (by default: the value's syntax differs from the
// object's), then the commit of every binding in order, the first error status ending the PDU.
//
// Communities: a read needs the read or the write community, a write the write community; a
// request with any other community gets no answer; a SET with the read community is refused
// with noAccess.
//
// start/stop/updateTrapAddresses/sendColdStartNotification are meant for the owner's thread;
// isStarted and notify may be called from any thread.
class SnmpAgent : public QObject
{
    Q_OBJECT
public:
    explicit SnmpAgent(QObject* parent = nullptr);
    // Stops, waits for the workers and deletes every entry handed to start.
    ~SnmpAgent() override;

    // Binds address:port (IPv4) and serves the entries (OIDs under 1.3; an entry outside it or
    // with an OID taken twice is logged and not served); the agent takes ownership of them.
    // name and version make sysDescr.0 ("name version"); baseOid is sysObjectID.0 and the
    // default notification OID. threads is the size of the worker pool (at least 1).
    // False when already started, when the address is not IPv4 or the port cannot be bound;
    // the entries are owned by the agent in every case.
    bool start(const QHostAddress& address, unsigned short port, const QString& name,
               const QString& version, const QString& baseOid, const QList<SnmpMibEntry*>& entries,
               unsigned int threads, const QString& readCommunity, const QString& writeCommunity);
    // How long stop waits for the requests that objects are carrying out, unless set otherwise.
    static constexpr int DEFAULT_REQUEST_WAIT_MS = 60000;

    // Stops serving; answers requests in progress with genErr and closes the socket, so a
    // following start can bind the same port. Then drops the requests no object has begun and
    // waits (up to requestWait) for the objects' calls still running, so that what they use may
    // be let go once stop has returned; a call that outlives the wait is logged, and the agent's
    // destruction waits for it.
    void stop();
    bool isStarted() const;
    void setRequestWait(int msecs);
    int requestWait() const;
    // The objects' calls running at this moment.
    int runningRequests() const;

    // Destination UDP port of notifications (162 unless changed; tests point it elsewhere);
    // used from the next updateTrapAddresses or start on.
    void setTrapPort(unsigned short port);
    unsigned short trapPort() const;
    // Folder the SNMP library may use for its state; nothing is read from or saved outside it.
    // Defaults to a folder under the system's temporary folder.
    void setStateFolder(const QString& folder);
    QString stateFolder() const;

    // Later notifications go to exactly these destinations. Only IPv4 literals are taken;
    // empty texts, "0.0.0.0" and anything else (host names, "tcp:...", "host:port") are skipped
    // with a log record.
    void updateTrapAddresses(const QList<QString>& addresses);
    // coldStart (1.3.6.1.6.3.1.1.5.1) to every destination.
    void sendColdStartNotification();
    // One SNMPv2c trap per destination with the read community: sysUpTime.0, snmpTrapOID.0 =
    // trapOid, then the bindings in order (deep-copied; a binding with an empty OID is skipped
    // with a log record). Does nothing while the agent is stopped.
    void notify(const SnmpOid& trapOid, const QList<SnmpVarBind>& bindings);
    // The same with snmpTrapOID.0 = notificationOid(bindings).
    void notify(const SnmpVarBind* bindings, int count);

protected:
    // The snmpTrapOID.0 for notify(bindings, count); the default is the base OID given at start.
    virtual SnmpOid notificationOid(const QList<SnmpVarBind>& bindings) const;

private:
    std::unique_ptr<SnmpEngine> m_engine;
    std::unique_ptr<SnmpWorkerPool> m_pool;
    // Every entry handed to start and the agent's own system objects; deleted with the agent,
    // after the workers have ended.
    QList<SnmpMibEntry*> m_entries;
    mutable QMutex m_lock; // guards the fields below
    SnmpOid m_baseOid;
    unsigned short m_trapPort = 162;
    int m_requestWait = DEFAULT_REQUEST_WAIT_MS;
    QString m_stateFolder;
    QList<quint32> m_trapDestinations;
    QAtomicInt m_started;
};
