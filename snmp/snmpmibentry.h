#pragma once

#include "snmp/snmpoid.h"

#include <QRecursiveMutex>

class SnmpRequest;

// Base of every object the agent serves: a leaf (one instance) or a table (a subtree whose
// instances are the cells of its rows). Not a QObject, so MIB classes can also derive from one.
class SnmpMibEntry
{
public:
    enum Kind { Leaf, Table };

    explicit SnmpMibEntry(const SnmpOid& oid);
    SnmpMibEntry(const SnmpMibEntry& other);
    SnmpMibEntry& operator=(const SnmpMibEntry&) = delete;
    virtual ~SnmpMibEntry();

    virtual Kind kind() const = 0;

    const SnmpOid& oid() const { return m_oid; }

    // The entry's own lock, recursive. The agent holds it on a table from its update until the
    // cell of a sub-request has answered; tables take it themselves around their row rebuild.
    void startSynch() { m_lock.lock(); }
    void endSynch() { m_lock.unlock(); }

protected:
    void setOid(const SnmpOid& oid) { m_oid = oid; }

private:
    SnmpOid m_oid;
    QRecursiveMutex m_lock;
};
