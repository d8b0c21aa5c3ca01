#pragma once

#include "snmp/snmpmibentry.h"
#include "snmp/snmpmibtablerow.h"

#include <QList>
#include <QMap>

class SnmpMibLeaf;
class SnmpRequest;

// A table: a subtree of cells. Columns are leaves with an OID relative to the table ("1");
// a row is made for an index and holds one clone of every column, whose OID is
// table OID + column OID + index. The table serves exactly the cells its rows hold, so a table
// that makes its rows per request serves only those instances.
//
// Before it routes a sub-request to the table, the agent takes the table's lock and calls
// update(request) (possibly more than once per request), then looks up the cell and calls it,
// and only then releases the lock.
class SnmpMibTable : public SnmpMibEntry
{
public:
    explicit SnmpMibTable(const SnmpOid& oid);
    ~SnmpMibTable() override;
    SnmpMibTable(const SnmpMibTable&) = delete;
    SnmpMibTable& operator=(const SnmpMibTable&) = delete;

    Kind kind() const override { return Table; }

    // Called before the table serves a sub-request of this request; the default does nothing.
    virtual void update(SnmpRequest* request);

    // Takes ownership of the column; its OID is relative to the table.
    void addColumn(SnmpMibLeaf* column);
    int columnCount() const { return m_columns.size(); }
    SnmpMibLeaf* column(int n) const;

    // Adds a row with a clone of every column. When a row with this index exists already its
    // cells are replaced by fresh clones and that row is answered.
    SnmpMibTableRow* addRow(const SnmpOid& index);
    SnmpMibTableRow* row(const SnmpOid& index) const;
    // Rows in index order. The rows stay owned by the table.
    QList<SnmpMibTableRow*> rows() const;
    int rowCount() const { return m_rows.size(); }
    // Deletes the row and its cells.
    void removeRow(const SnmpOid& index);
    // Deletes every row.
    void clear();

    // The cell serving exactly this OID, or null.
    SnmpMibLeaf* findCell(const SnmpOid& oid) const;
    // The first cell whose OID is greater than oid, or null.
    SnmpMibLeaf* findNextCell(const SnmpOid& oid) const;

private:
    friend class SnmpMibTableRow;
    void cellAdded(SnmpMibLeaf* cell);
    void cellRemoved(SnmpMibLeaf* cell);

    QList<SnmpMibLeaf*> m_columns;
    QMap<SnmpOid, SnmpMibTableRow*> m_rows;
    QMap<SnmpOid, SnmpMibLeaf*> m_cells;
};
