#pragma once

#include "snmp/snmpoid.h"
#include "snmp/snmpvarbind.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

class SnmpDispatcher;
class SnmpWorkerPool;

// The thread that owns the SNMP library: it reads and answers packets, hands every request to
// the worker pool through the dispatcher, completes the answers when the workers are done, and
// sends notifications. Only one engine of a process runs at a time (the library keeps global
// state). Every net-snmp call of the program is made from this thread.
class SnmpEngine
{
public:
    struct Config
    {
        QHostAddress address;
        unsigned short port = 161;
        QString readCommunity;
        QString writeCommunity;
        unsigned short trapPort = 162;
        QString stateFolder;
        QList<quint32> trapDestinations;
    };

    SnmpEngine();
    ~SnmpEngine();
    SnmpEngine(const SnmpEngine&) = delete;
    SnmpEngine& operator=(const SnmpEngine&) = delete;

    // Binds the port and starts the thread; false when the port cannot be bound or another
    // engine of the process runs.
    bool start(const Config& config, std::shared_ptr<SnmpDispatcher> dispatcher, SnmpWorkerPool* pool);
    // Answers requests still in progress with genErr, closes the socket and ends the thread.
    void stop();
    bool isRunning() const;

    // Thread-safe: queued to the engine thread.
    void setTrapDestinations(const QList<quint32>& ipv4Addresses, unsigned short port);
    void sendNotification(const SnmpOid& trapOid, const QList<SnmpVarBind>& bindings);

    // The subtree the engine takes requests for; objects outside it are never reached.
    static SnmpOid servedRoot();

    // Hundredths of a second since start (sysUpTime).
    quint32 upTime() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
