#pragma once

#include "commands/commandresult.h"
#include "commands/processorcommand.h"

#include "snmp/snmpoid.h"

#include <QObject>
#include <QString>

class QVariant;
class SnmpRequest;

// The QObject base of every MIB object. The objects keep no value of their own: they carry a
// command id and hand every GET and SET to ProcessorManager; the two maps turn the processor's
// CommandResult into the SNMP error status of the answer.
class TarvexMibEntry : public QObject
{
    Q_OBJECT
public:
    explicit TarvexMibEntry(QObject* parent = nullptr);
    ~TarvexMibEntry() override;

    // 0 noError, 1 (busy) noAccess 6, 3 (cancelled) genErr 5, anything else resourceUnavailable 13.
    static int mapGetError(CommandResult result);
    // 0 noError, 1 (busy) noAccess 6, 3 (cancelled) genErr 5, anything else badValue 3.
    static int mapSetError(CommandResult result);

    // The command id of an object that carries one; 0 for objects without.
    virtual ProcessorCommand commandId() const;
    virtual void setCommandId(ProcessorCommand command);

    // The OID of a dotted text, read through its ASCII bytes.
    static SnmpOid oidFromText(const QString& text);
    // The text's UTF-8 bytes up to the first zero byte, as an OCTET STRING carries them.
    static QByteArray octetsOf(const QString& text);

protected:
    // Asks ProcessorManager for this object's value. On a failed command the varbind gets the
    // mapped error status and the answer is false.
    bool fetchValue(SnmpRequest* request, int index, QVariant& result) const;
    // Hands a received value to ProcessorManager; the answer is the mapped error status.
    int storeValue(const QVariant& value) const;
};
