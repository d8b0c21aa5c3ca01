#pragma once

#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibleaf.h"

#include <QAtomicInt>
#include <QString>

// A scalar OCTET STRING object bound to a command id. A GET asks ProcessorManager::get and answers
// the processor's value; a SET hands the received value to ProcessorManager::set. The leaf's own
// value is the last one a GET delivered (the initial value before); a SET never changes it.
class StringMibEntry : public TarvexMibEntry, public SnmpMibLeaf
{
    Q_OBJECT
public:
    // oid: dotted decimal; access: read-only or read-write.
    StringMibEntry(const QString& oid, const QString& value, ProcessorCommand command, SnmpMibLeaf::Access access);
    // Copies OID, access and value, and the command id; no QObject parent.
    StringMibEntry(const StringMibEntry& other);
    ~StringMibEntry() override;

    void getRequest(SnmpRequest* request, int index) override;
    int commitSetRequest(SnmpRequest* request, int index) override;
    StringMibEntry* clone() const override;

    ProcessorCommand commandId() const override;
    void setCommandId(ProcessorCommand command) override;

private:
    QAtomicInt m_commandId;
};
