#include "snmp/snmprequest.h"

SnmpRequest::SnmpRequest(unsigned long requestId, Type type, const QList<SnmpVarBind>& bindings)
    : m_requestId(requestId), m_type(type), m_bindings(bindings), m_slots(bindings.size())
{
}

SnmpOid SnmpRequest::oid(int index) const
{
    return index >= 0 && index < m_bindings.size() ? m_bindings.at(index).oid() : SnmpOid();
}

SnmpValue SnmpRequest::value(int index) const
{
    return index >= 0 && index < m_bindings.size() ? m_bindings.at(index).value() : SnmpValue();
}

SnmpVarBind SnmpRequest::varBind(int index) const
{
    return index >= 0 && index < m_bindings.size() ? m_bindings.at(index) : SnmpVarBind();
}

void SnmpRequest::finish(int index, const SnmpVarBind& answer)
{
    if (index < 0 || index >= m_slots.size())
        return;
    Slot& s = m_slots[index];
    s.answer = answer;
    s.status = NoError;
    s.exception = NoException;
    s.finished = true;
}

void SnmpRequest::error(int index, int status)
{
    if (index < 0 || index >= m_slots.size())
        return;
    Slot& s = m_slots[index];
    s.status = status;
    s.exception = NoException;
    s.finished = true;
}

void SnmpRequest::setException(int index, Exception exception)
{
    if (index < 0 || index >= m_slots.size())
        return;
    Slot& s = m_slots[index];
    s.status = NoError;
    s.exception = exception;
    s.finished = true;
}

bool SnmpRequest::isFinished(int index) const
{
    return index >= 0 && index < m_slots.size() && m_slots.at(index).finished;
}

int SnmpRequest::errorStatus(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index).status : int(NoError);
}

SnmpRequest::Exception SnmpRequest::exception(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index).exception : NoException;
}

SnmpVarBind SnmpRequest::answer(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index).answer : SnmpVarBind();
}
