/*
 * A row keeps its cells in column order and mirrors each append and removal in its table's cell
 * map, so the table must still exist whenever a row changes or is destroyed.
 */
#include "snmp/snmpmibtablerow.h"

#include "snmp/snmpmibleaf.h"
#include "snmp/snmpmibtable.h"

SnmpMibTableRow::SnmpMibTableRow(SnmpMibTable* table, const SnmpOid& index) : m_table(table), m_index(index) {}

SnmpMibTableRow::~SnmpMibTableRow()
{
    clear();
}

SnmpMibLeaf* SnmpMibTableRow::getNth(int n) const
{
    return n >= 0 && n < m_cells.size() ? m_cells.at(n) : nullptr;
}

void SnmpMibTableRow::remove(int n)
{
    if (n < 0 || n >= m_cells.size())
        return;
    SnmpMibLeaf* cell = m_cells.takeAt(n);
    m_table->cellRemoved(cell);
    delete cell;
}

void SnmpMibTableRow::clear()
{
    // Removing from the end means no remaining cell has to shift.
    while (!m_cells.isEmpty())
        remove(m_cells.size() - 1);
}

void SnmpMibTableRow::append(SnmpMibLeaf* cell)
{
    m_cells.append(cell);
    m_table->cellAdded(cell);
}
