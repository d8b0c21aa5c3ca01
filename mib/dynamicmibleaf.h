#pragma once

#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibleaf.h"

#include <QAtomicInt>
#include <QHash>
#include <QString>

// The cell of one row of the dynamic table: one object of one request, with the command id and
// SNMP syntax of its template and the texts of its OID's named parts. A GET asks the command with
// a DynamicValue and answers the DynamicGetResultValue as the SNMP value of its basic type; a SET
// hands the received value to the command in a DynamicValue. The syntax matters only for a SET:
// the agent's preparation refuses a value of another syntax with wrongType.
class DynamicMibLeaf : public TarvexMibEntry, public SnmpMibLeaf
{
    Q_OBJECT
public:
    DynamicMibLeaf(const SnmpOid& oid, SnmpMibLeaf::Access access, int syntax);
    // Copies the leaf part (OID, access, syntax, value); no command id, no node values.
    DynamicMibLeaf(const DynamicMibLeaf& other);
    ~DynamicMibLeaf() override;

    void getRequest(SnmpRequest* request, int index) override;
    // A value that cannot be converted for the command answers wrongType; the command is not called.
    int commitSetRequest(SnmpRequest* request, int index) override;
    DynamicMibLeaf* clone() const override;

    ProcessorCommand commandId() const override;
    void setCommandId(ProcessorCommand command) override;
    void setNodeValues(const QHash<QString, QString>& nodeValues);

private:
    QAtomicInt m_commandId;
    // Written when the row is made and read while it serves, both under the table's lock.
    QHash<QString, QString> m_nodeValues;
};
