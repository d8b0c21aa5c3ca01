#pragma once

#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibleaf.h"

#include <QAtomicInt>
#include <QString>

// A scalar Integer32 object bound to a command id. A GET asks ProcessorManager::get and answers
// the processor's value; a SET hands the received value to ProcessorManager::set. The leaf's own
// value is the last one a GET delivered (the initial value before); a SET never changes it.
class IntMibEntry : public TarvexMibEntry, public SnmpMibLeaf
{
    Q_OBJECT
public:
    // oid: dotted decimal; access: read-only or read-write.
    IntMibEntry(const QString& oid, int value, ProcessorCommand command, SnmpMibLeaf::Access access);
    // Copies OID, access and value, and the command id; no QObject parent.
    IntMibEntry(const IntMibEntry& other);
    ~IntMibEntry() override;

    void getRequest(SnmpRequest* request, int index) override;
    int commitSetRequest(SnmpRequest* request, int index) override;
    IntMibEntry* clone() const override;

    ProcessorCommand commandId() const override;
    void setCommandId(ProcessorCommand command) override;

private:
    QAtomicInt m_commandId;
};
