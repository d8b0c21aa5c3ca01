#pragma once

#include "snmp/snmpmibentry.h"
#include "snmp/snmpvalue.h"

#include <QMutex>

class SnmpRequest;

// One scalar instance (exact OID) or one cell of a table row. Holds an access, a declared
// syntax (what a SET must carry) and a value (what a GET answers by default).
//
// The agent calls, on a worker thread:
//  - getRequest for GET/GETNEXT/GETBULK: answer through request->finish or request->error;
//  - prepareSetRequest in the SET preparation phase, after the agent has checked the access;
//    the default compares the binding's syntax with syntax() (wrongType when they differ);
//  - commitSetRequest in the SET action phase: returns the SNMP error status.
class SnmpMibLeaf : public SnmpMibEntry
{
public:
    enum Access { NoAccess = 0, ReadOnly = 1, ReadWrite = 2, ReadCreate = 3 };

    // The syntax is taken from the initial value.
    SnmpMibLeaf(const SnmpOid& oid, Access access, const SnmpValue& value);
    // A NULL value of the given syntax number (5 is NULL itself).
    SnmpMibLeaf(const SnmpOid& oid, Access access, int syntax);
    // Copies OID, access, syntax and value.
    SnmpMibLeaf(const SnmpMibLeaf& other);
    ~SnmpMibLeaf() override;

    Kind kind() const override { return Leaf; }

    // A new object of the same class; tables make their row cells with it.
    virtual SnmpMibLeaf* clone() const;
    virtual void getRequest(SnmpRequest* request, int index);
    virtual int prepareSetRequest(SnmpRequest* request, int index);
    virtual int commitSetRequest(SnmpRequest* request, int index);

    Access access() const { return m_access; }
    void setAccess(Access access) { m_access = access; }
    int syntax() const;
    void setSyntax(int syntax);
    SnmpValue value() const;
    // Replaces the value the next default getRequest answers; the syntax stays.
    void replaceValue(const SnmpValue& value);
    // Keeps the value as the leaf's own and answers the sub-request with that very value: two
    // workers serving the leaf at once each answer their own.
    void answerWith(SnmpRequest* request, int index, const SnmpValue& value);

    // Used by tables when they place a cell under its row.
    void setLeafOid(const SnmpOid& oid) { setOid(oid); }

private:
    Access m_access;
    int m_syntax;
    mutable QMutex m_valueLock;
    SnmpValue m_value;
};
