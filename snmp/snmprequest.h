#pragma once

#include "snmp/snmpoid.h"
#include "snmp/snmpvarbind.h"

#include <QList>
#include <QString>
#include <QVector>

// The context of one SNMP request as the MIB objects see it: the request id, every variable
// binding of the PDU (OID and, for a SET, the value) and, per binding, the answer or the error.
// GET, GETNEXT and SET hand over all bindings of the PDU at once; a GETBULK hands over its
// first repetition (with the non-repeaters) and then each later repetition as a further request
// with the same request id, so a table keeps the rows it made for that request id.
// A request is handed to one worker at a time; objects call it only from inside getRequest,
// prepareSetRequest, commitSetRequest and update.
class SnmpRequest
{
public:
    enum Type { Get, GetNext, GetBulk, Set };

    // Error statuses of the PDU (RFC 3416).
    enum ErrorStatus {
        NoError = 0,
        TooBig = 1,
        NoSuchName = 2,
        BadValue = 3,
        ReadOnly = 4,
        GenErr = 5,
        NoAccess = 6,
        WrongType = 7,
        WrongLength = 8,
        WrongEncoding = 9,
        WrongValue = 10,
        NoCreation = 11,
        InconsistentValue = 12,
        ResourceUnavailable = 13,
        CommitFailed = 14,
        UndoFailed = 15,
        AuthorizationError = 16,
        NotWritable = 17,
        InconsistentName = 18
    };

    // What a sub-request ends with when no object answers it.
    enum Exception { NoException = 0, NoSuchObject, NoSuchInstance, EndOfMibView };

    SnmpRequest(unsigned long requestId, Type type, const QList<SnmpVarBind>& bindings);

    unsigned long requestId() const { return m_requestId; }
    Type type() const { return m_type; }

    // Number of sub-requests (the variable bindings handed over with this request).
    int subrequests() const { return m_bindings.size(); }
    // The OID as it stands in the PDU: for GETNEXT/GETBULK the OID after which the successor is
    // looked for.
    SnmpOid oid(int index) const;
    // The value of the PDU's binding: the value to write for a SET, NULL otherwise.
    SnmpValue value(int index) const;
    SnmpVarBind varBind(int index) const;

    // Answers the sub-request with a binding (OID and value).
    void finish(int index, const SnmpVarBind& answer);
    // Ends the sub-request with an SNMP error status.
    void error(int index, int status);
    // Ends the sub-request with noSuchObject/noSuchInstance/endOfMibView.
    void setException(int index, Exception exception);

    bool isFinished(int index) const;
    int errorStatus(int index) const;
    Exception exception(int index) const;
    SnmpVarBind answer(int index) const;

private:
    struct Slot
    {
        SnmpVarBind answer;
        int status = NoError;
        Exception exception = NoException;
        bool finished = false;
    };

    // Ends the sub-request with the given outcome; null for an index outside the request.
    Slot* settle(int index, int status, Exception exception);

    unsigned long m_requestId;
    Type m_type;
    QList<SnmpVarBind> m_bindings;
    QVector<Slot> m_slots;
};
