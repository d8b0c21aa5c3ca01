/*
 * Pairs an OID with an SnmpValue, whose default is NULL, and registers the type and lists of it
 * with Qt's meta-type system so bindings can be carried in a QVariant.
 */
#pragma once

#include "snmp/snmpoid.h"
#include "snmp/snmpvalue.h"

#include <QList>
#include <QMetaType>

// A variable binding: an OID with its value. A value class, copied deeply.
class SnmpVarBind
{
public:
    SnmpVarBind() = default;
    SnmpVarBind(const SnmpOid& oid, const SnmpValue& value = SnmpValue()) : m_oid(oid), m_value(value) {}

    const SnmpOid& oid() const { return m_oid; }
    void setOid(const SnmpOid& oid) { m_oid = oid; }
    const SnmpValue& value() const { return m_value; }
    void setValue(const SnmpValue& value) { m_value = value; }

    // Two bindings are equal only when both the OID and the whole value match.
    bool operator==(const SnmpVarBind& o) const { return m_oid == o.m_oid && m_value == o.m_value; }

private:
    SnmpOid m_oid;
    SnmpValue m_value;
};

Q_DECLARE_METATYPE(SnmpVarBind)
Q_DECLARE_METATYPE(QList<SnmpVarBind>)
