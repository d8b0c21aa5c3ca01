/*
 * Default leaf behaviour: a GET answers the stored value, SET preparation checks the binding's
 * syntax, and SET commit stores the binding's value. The syntax and value accessors all take
 * m_valueLock, so workers may read and replace them concurrently.
 */
#include "snmp/snmpmibleaf.h"

#include "snmp/snmprequest.h"

SnmpMibLeaf::SnmpMibLeaf(const SnmpOid& oid, Access access, const SnmpValue& value)
    : SnmpMibEntry(oid), m_access(access), m_syntax(value.syntax()), m_value(value)
{
}

SnmpMibLeaf::SnmpMibLeaf(const SnmpOid& oid, Access access, int syntax)
    : SnmpMibEntry(oid), m_access(access), m_syntax(syntax)
{
}

// Reads the other leaf's syntax and value through its locking accessors, so copying while a worker
// replaces that value takes each under the lock.
SnmpMibLeaf::SnmpMibLeaf(const SnmpMibLeaf& other)
    : SnmpMibEntry(other), m_access(other.m_access), m_syntax(other.syntax()), m_value(other.value())
{
}

SnmpMibLeaf::~SnmpMibLeaf() = default;

// The base version builds a plain SnmpMibLeaf, so a subclass whose cells need its own overrides
// must override clone as well.
SnmpMibLeaf* SnmpMibLeaf::clone() const
{
    return new SnmpMibLeaf(*this);
}

void SnmpMibLeaf::getRequest(SnmpRequest* request, int index)
{
    request->finish(index, SnmpVarBind(oid(), value()));
}

int SnmpMibLeaf::prepareSetRequest(SnmpRequest* request, int index)
{
    return request->value(index).syntax() == syntax() ? SnmpRequest::NoError : SnmpRequest::WrongType;
}

int SnmpMibLeaf::commitSetRequest(SnmpRequest* request, int index)
{
    replaceValue(request->value(index));
    return SnmpRequest::NoError;
}

int SnmpMibLeaf::syntax() const
{
    QMutexLocker lock(&m_valueLock);
    return m_syntax;
}

void SnmpMibLeaf::setSyntax(int syntax)
{
    QMutexLocker lock(&m_valueLock);
    m_syntax = syntax;
}

SnmpValue SnmpMibLeaf::value() const
{
    QMutexLocker lock(&m_valueLock);
    return m_value;
}

void SnmpMibLeaf::replaceValue(const SnmpValue& value)
{
    QMutexLocker lock(&m_valueLock);
    m_value = value;
}

// Answers with the parameter rather than value(), so another worker replacing the value between
// these two steps cannot change this answer.
void SnmpMibLeaf::answerWith(SnmpRequest* request, int index, const SnmpValue& value)
{
    replaceValue(value);
    request->finish(index, SnmpVarBind(oid(), value));
}
