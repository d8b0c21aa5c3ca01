#pragma once

#include "mib/staticmibtable.h"

// The ten trap destinations (commands 8 to 17) at base.1.3.1: a request's OID whose last arc d
// (after a final 0) is 1 to 10 makes the row d.0, its text cell base.1.3.1.1.d.0 bound to command
// 7 + d. Rows are made for any OID of the request, also for one that names another object.
class TrapMibTable : public StaticMibTable
{
    Q_OBJECT
public:
    explicit TrapMibTable(const QString& oid, QObject* parent = nullptr);
    ~TrapMibTable() override;

protected:
    void addRowFor(const SnmpOid& oid) override;
    void removingCell(const SnmpMibLeaf& cell) override;
};
