/*
 * Keeps a table's columns, its rows keyed by index, and a flat map from full cell OID to cell.
 * Rows fill and empty that map through cellAdded and cellRemoved, and both lookups only read it.
 */
#include "snmp/snmpmibtable.h"

#include "snmp/snmpmibleaf.h"
#include "snmp/snmpmibtablerow.h"

SnmpMibTable::SnmpMibTable(const SnmpOid& oid) : SnmpMibEntry(oid) {}

SnmpMibTable::~SnmpMibTable()
{
    // Rows go first; deleting each row's cells unregisters them from m_cells while the table is
    // still whole.
    clear();
    qDeleteAll(m_columns);
}

void SnmpMibTable::update(SnmpRequest*) {}

void SnmpMibTable::addColumn(SnmpMibLeaf* column)
{
    if (column)
        m_columns.append(column);
}

SnmpMibLeaf* SnmpMibTable::column(int n) const
{
    return n >= 0 && n < m_columns.size() ? m_columns.at(n) : nullptr;
}

SnmpMibTableRow* SnmpMibTable::addRow(const SnmpOid& index)
{
    SnmpMibTableRow* r = m_rows.value(index, nullptr);
    if (r) {
        r->clear();
    } else {
        r = new SnmpMibTableRow(this, index);
        m_rows.insert(index, r);
    }
    // Example: table 1.2, column 1.3 and index 10.4 give the cell 1.2.1.3.10.4.
    for (SnmpMibLeaf* col : qAsConst(m_columns)) {
        SnmpMibLeaf* cell = col->clone();
        SnmpOid cellOid = oid();
        cellOid.append(col->oid()).append(index);
        cell->setLeafOid(cellOid);
        r->append(cell);
    }
    return r;
}

SnmpMibTableRow* SnmpMibTable::row(const SnmpOid& index) const
{
    return m_rows.value(index, nullptr);
}

QList<SnmpMibTableRow*> SnmpMibTable::rows() const
{
    return m_rows.values();
}

void SnmpMibTable::removeRow(const SnmpOid& index)
{
    delete m_rows.take(index);
}

void SnmpMibTable::clear()
{
    const QList<SnmpMibTableRow*> all = m_rows.values();
    m_rows.clear();
    qDeleteAll(all);
}

SnmpMibLeaf* SnmpMibTable::findCell(const SnmpOid& oid) const
{
    return m_cells.value(oid, nullptr);
}

SnmpMibLeaf* SnmpMibTable::findNextCell(const SnmpOid& oid) const
{
    auto it = m_cells.upperBound(oid);
    return it == m_cells.cend() ? nullptr : it.value();
}

void SnmpMibTable::cellAdded(SnmpMibLeaf* cell)
{
    m_cells.insert(cell->oid(), cell);
}

void SnmpMibTable::cellRemoved(SnmpMibLeaf* cell)
{
    // Two cells can share an OID (column 1 with index 2.3, and column 1.2 with index 3); the later
    // insert replaces the map entry. This check keeps removing the overwritten cell from dropping
    // the other cell's entry.
    auto it = m_cells.find(cell->oid());
    if (it != m_cells.end() && it.value() == cell)
        m_cells.erase(it);
}
