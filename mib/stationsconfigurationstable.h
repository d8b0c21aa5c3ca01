#pragma once

#include "mib/staticmibtable.h"

// The configuration texts of the NP stations (command 34) at base.3.2: a request's OID with at
// least 12 arcs whose last arc n is 1 to 254 makes the row n.0 with the read-only text cell
// base.3.2.1.n.0.
class StationsConfigurationsTable : public StaticMibTable
{
    Q_OBJECT
public:
    explicit StationsConfigurationsTable(const QString& oid, QObject* parent = nullptr);
    ~StationsConfigurationsTable() override;

protected:
    void addRowFor(const SnmpOid& oid) override;
};
