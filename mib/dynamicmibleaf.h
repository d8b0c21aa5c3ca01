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
//
// The agent calls a cell with its table's lock held once. While the command runs the cell lets go
// of that lock: a command may wait up to the setter's time-out (a threshold write into the model's
// thread), and every other request of the table would wait with it. Another request may remove
// the cell meanwhile, so the cell uses only copies of its own data once it has let go.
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
    // The table whose lock the agent holds while it calls this cell; set when the row is made.
    void setTable(SnmpMibEntry* table);

private:
    // Lets go of the table's lock for its lifetime and takes it again at its end.
    class TableUnlocked
    {
    public:
        explicit TableUnlocked(SnmpMibEntry* table);
        ~TableUnlocked();
        TableUnlocked(const TableUnlocked&) = delete;
        TableUnlocked& operator=(const TableUnlocked&) = delete;

    private:
        SnmpMibEntry* const m_table;
    };

    QAtomicInt m_commandId;
    // Written when the row is made and read while it serves, both under the table's lock.
    QHash<QString, QString> m_nodeValues;
    SnmpMibEntry* m_table = nullptr;
};
