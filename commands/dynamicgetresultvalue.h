#pragma once

#include <QMetaType>
#include <QVariant>

// The answer of a dynamic-table read: the basic data type code of the value (0 INT32, 1 UINT32,
// 2 FLOAT, 3 OCTETS, 4 IPADDR, 255 OPAQUE) and the value. The MIB leaf turns both into an SNMP value.
class DynamicGetResultValue
{
public:
    DynamicGetResultValue();
    DynamicGetResultValue(int type, const QVariant& value);

    int type() const;
    QVariant value() const;

private:
    int m_type = 0;
    QVariant m_value;
};

Q_DECLARE_METATYPE(DynamicGetResultValue)
