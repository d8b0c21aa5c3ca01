#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One variable binding of a trap before it becomes an SNMP value: the OID in dotted text without a
// leading dot, the value, and the value-type code that the SNMP agent wrapper maps to an SNMP value
// (13, the default, has no value type: the binding travels with the NULL value).
class TrapNotification
{
public:
    TrapNotification();
    TrapNotification(const TrapNotification& other);
    TrapNotification& operator=(const TrapNotification& other);
    virtual ~TrapNotification();

    QString oid;
    QVariant value;
    int syntax = 13;
};

Q_DECLARE_METATYPE(TrapNotification)
Q_DECLARE_METATYPE(QList<TrapNotification>)
