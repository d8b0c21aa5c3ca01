/*
 * Holds the PDU's bindings and one result slot per binding; workers settle slots through finish,
 * error or setException, and the getters read them back. Every accessor treats an index outside
 * the bindings as empty or NoError instead of failing.
 */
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

// A later call overwrites an earlier outcome, but the stored answer is left as it was, so an error
// after finish keeps the old binding in the slot.
SnmpRequest::Slot* SnmpRequest::settle(int index, int status, Exception exception)
{
    if (index < 0 || index >= m_slots.size())
        return nullptr;
    Slot& s = m_slots[index];
    s.status = status;
    s.exception = exception;
    s.finished = true;
    return &s;
}

void SnmpRequest::finish(int index, const SnmpVarBind& answer)
{
    if (Slot* s = settle(index, NoError, NoException))
        s->answer = answer;
}

void SnmpRequest::error(int index, int status)
{
    settle(index, status, NoException);
}

void SnmpRequest::setException(int index, Exception exception)
{
    // Exceptions are recorded with status NoError; the outcome lives only in the exception field.
    settle(index, NoError, exception);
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
