#pragma once

#include "mib/dynamicmibtablehelper.h"
#include "mib/oidmatcher.h"
#include "mib/tarvexmibentry.h"
#include "snmp/snmpmibtable.h"

#include <QHash>
#include <QSet>
#include <QString>

class DynamicMibLeaf;

// The table at the dynamic base (the enterprise base followed by ".4") that serves one object per
// station block and per parameter of the network model without keeping any: at each request it
// drops the rows of the previous one (but those the request names again) and has one row per
// requested OID that a dynamic template matches, its single cell a DynamicMibLeaf with the
// template's command id and syntax and the OID's named parts, set anew for every request. A
// current value or threshold gets its syntax from command 46. A GETNEXT
// therefore finds an object under the base only when another binding of the same request names it.
class DynamicMibTable : public TarvexMibEntry, public SnmpMibTable
{
    Q_OBJECT
public:
    // oid: the dynamic base, dotted decimal.
    explicit DynamicMibTable(const QString& oid, QObject* parent = nullptr);
    ~DynamicMibTable() override;

    // Makes the rows of the request unless they are made already (same request id).
    void update(SnmpRequest* request) override;

private:
    // Removes the rows of the previous request that this one does not name, with their cells,
    // logging each cell; a row named again stays and serves this request.
    void clearOldRows(const QSet<SnmpOid>& kept);
    // The row index of an OID under the table.
    SnmpOid rowIndex(const SnmpOid& oid) const;
    // Asks command 46 for the syntax of the object the parts name; false (logged) leaves it.
    bool tryToGetType(const QHash<QString, QString>& nodeValues, int& syntax);
    void addObjectRow(const SnmpOid& oid, const DynamicOid& object);

    DynamicMibTableHelper m_helper;
    bool m_haveRequest = false;
    unsigned long m_lastRequestId = 0;
    OidMatcher m_matcher;
    int m_tableOidLength;
};
