#pragma once

#include "snmp/snmpvalue.h"

#include <QString>
#include <QVariant>

#include <memory>

// Value conversions from QVariant to SNMP values, shared by the trap path and the dynamic MIB.
// Each answers a new value that the caller owns, or null: for a null QVariant, for a code without
// a value kind, and when the numeric conversion that the code names fails. Floats are the 4 bytes
// of the single-precision value in the process-wide byte order (DataConverter::swapBytes).

// By the value-type code of a trap binding (TrapNotification::syntax):
// 0, 5 Integer32; 1, 2 OCTET STRING of the UTF-8 text up to its first zero byte; 4 OBJECT IDENTIFIER;
// 6 IpAddress; 7 Counter32; 8, 12 Unsigned32; 9 TimeTicks; 10 Opaque of the byte array;
// 11 Counter64; 16 Opaque of the 4 float bytes; every other code null.
std::unique_ptr<SnmpValue> notificationValueToSnmpSyntax(const QVariant& value, int code);

// By the basic data type of a parameter: 0 Integer32, 1 Unsigned32, 2 Opaque float, 3 and 255
// OCTET STRING of the UTF-8 text, 4 IpAddress; every other type null.
std::unique_ptr<SnmpValue> basicValueToSnmpSyntax(const QVariant& value, int basicType);

// "INT32", "UINT32", "FLOAT", "OCTETS", "IPADDR", "OPAQUE"; "NULL" for any other type.
QString basicDataTypeName(int basicType);
