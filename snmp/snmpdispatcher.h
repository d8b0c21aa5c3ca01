#pragma once

#include "snmp/snmpoid.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QVector>

class SnmpMibEntry;
class SnmpMibLeaf;
class SnmpMibTable;
class SnmpRequest;

// Routes the sub-requests of one request to the registered objects and runs them; it knows no
// transport. Scalars answer their exact OID; a table answers the cells under its OID unless a
// scalar registered below it holds that exact OID (longest match). GETNEXT/GETBULK take the
// first instance after the requested OID over all objects in OID order.
//
// A table is locked from its update until its cell has answered, so the rows a request made are
// the rows that serve it. Runs on worker threads; several requests may be served at once.
class SnmpDispatcher
{
public:
    // The entries stay owned by the caller and must outlive the dispatcher's use.
    explicit SnmpDispatcher(const QList<SnmpMibEntry*>& entries);

    // Entries that could not be registered (an OID already taken), for the caller's log.
    QList<SnmpMibEntry*> rejected() const { return m_rejected; }

    void get(SnmpRequest* request);
    // inclusive[i]: the requested OID itself may answer (the engine continues a walk at a
    // registration's first OID this way).
    void getNext(SnmpRequest* request, const QVector<bool>& inclusive = QVector<bool>());
    // Preparation of a SET: existence, community, access and type; errors go into the request.
    void prepareSet(SnmpRequest* request, bool writeAllowed);
    // Action of a SET: commits the bindings in order and stops at the first error.
    void commitSet(SnmpRequest* request);

private:
    struct Found
    {
        SnmpMibLeaf* leaf = nullptr;
        SnmpMibTable* table = nullptr; // set when leaf is a cell; the table is then locked
    };

    // Exact instance; locks the table of a cell (release with unlock).
    Found findExact(SnmpRequest* request, const SnmpOid& oid, bool* underObject);
    // OID of the first instance after oid (or at oid when inclusive), without keeping a lock.
    bool findNextOid(SnmpRequest* request, const SnmpOid& oid, bool inclusive, SnmpOid* next);
    void unlock(const Found& found);
    void serveNext(SnmpRequest* request, int index, bool inclusive);

    QHash<SnmpOid, SnmpMibLeaf*> m_scalars;
    QHash<SnmpOid, SnmpMibTable*> m_tables;
    QMap<SnmpOid, SnmpMibEntry*> m_ordered;
    QList<SnmpMibEntry*> m_rejected;
    int m_longestTableOid = 0;
};
