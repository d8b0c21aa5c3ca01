#pragma once

#include "snmp/snmpoid.h"

#include <QList>

class SnmpMibLeaf;
class SnmpMibTable;

// One row of a table: its index and one cell per column (clones of the table's columns). The
// row owns its cells; removing a cell deletes it and the table stops serving its instance.
class SnmpMibTableRow
{
public:
    SnmpMibTableRow(SnmpMibTable* table, const SnmpOid& index);
    ~SnmpMibTableRow();
    SnmpMibTableRow(const SnmpMibTableRow&) = delete;
    SnmpMibTableRow& operator=(const SnmpMibTableRow&) = delete;

    const SnmpOid& index() const { return m_index; }
    int count() const { return m_cells.size(); }
    // Cell n (0 is the first column's cell), or null when n is out of range.
    SnmpMibLeaf* getNth(int n) const;
    // Deletes cell n; the cells after it move up by one.
    void remove(int n);
    // Deletes every cell.
    void clear();

private:
    friend class SnmpMibTable;
    void append(SnmpMibLeaf* cell);

    SnmpMibTable* m_table;
    SnmpOid m_index;
    QList<SnmpMibLeaf*> m_cells;
};
