/*
 * Turns QVariant values into heap-allocated SnmpValue objects chosen by a type code. Each helper
 * in the anonymous namespace does one numeric, text, address or OID conversion. The two public
 * switches pick a helper either by trap value-type code or by basic data type. A failed numeric
 * conversion gives null, while address or OID text that does not parse falls back to a fixed
 * value, so the binding keeps its kind.
 */
#include "snmp/snmpvalueconverters.h"

#include "model/codec/basicdatatype.h"
#include "model/codec/dataconverter.h"

#include <cstring>

namespace {

std::unique_ptr<SnmpValue> make(const SnmpValue& value)
{
    return std::make_unique<SnmpValue>(value);
}

std::unique_ptr<SnmpValue> integer32(const QVariant& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // A QVariant holding "12abc" fails toInt and so gives null.
    return ok ? make(SnmpValue::integer32(number)) : nullptr;
}

std::unique_ptr<SnmpValue> unsigned32(const QVariant& value, SnmpValue (*build)(quint32))
{
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? make(build(number)) : nullptr;
}

// The 4 bytes of the single-precision value in the process-wide byte order.
std::unique_ptr<SnmpValue> floatOpaque(const QVariant& value)
{
    bool ok = false;
    const float number = value.toFloat(&ok);
    if (!ok)
        return nullptr;
    quint32 bits = 0;
    // memcpy copies the float's bit pattern unchanged; 1.0f gives 0x3F800000.
    std::memcpy(&bits, &number, sizeof bits);
    char bytes[4] = {0, 0, 0, 0};
    int length = 0;
    // DataConverter decides the byte order, and all 4 bytes are taken whatever length it reports.
    DataConverter::int32ToBytes(bytes, &length, int(bits));
    return make(SnmpValue::opaque(QByteArray(bytes, 4)));
}

QByteArray utf8(const QVariant& value)
{
    return value.toString().toUtf8();
}

// An address text that does not parse becomes 0.0.0.0: the binding keeps its kind.
SnmpValue ipAddress(const QVariant& value)
{
    bool ok = false;
    const SnmpValue address = SnmpValue::ipAddressFromText(QString::fromLatin1(value.toString().toLatin1()), &ok);
    return ok ? address : SnmpValue::ipAddress(quint32(0));
}

// An OID text that does not parse becomes 0.0 (the conventional null OID).
SnmpValue objectId(const QVariant& value)
{
    bool ok = false;
    const SnmpOid oid = SnmpOid::fromString(QString::fromLatin1(value.toString().toLatin1()), &ok);
    return SnmpValue::objectId(ok ? oid : SnmpOid({0, 0}));
}

} // namespace

std::unique_ptr<SnmpValue> notificationValueToSnmpSyntax(const QVariant& value, int code)
{
    if (value.isNull())
        return nullptr;
    switch (code) {
    case 0:
    case 5:
        return integer32(value);
    case 1:
    case 2: {
        QByteArray bytes = utf8(value);
        // UTF-8 text "ab\0cd" is cut to "ab"; text without a zero byte stays whole.
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        return make(SnmpValue::octetString(bytes));
    }
    case 4:
        return make(objectId(value));
    case 6:
        return make(ipAddress(value));
    case 7:
        return unsigned32(value, &SnmpValue::counter32);
    case 8:
    case 12:
        return unsigned32(value, &SnmpValue::gauge32);
    case 9:
        return unsigned32(value, &SnmpValue::timeTicks);
    case 10:
        // Code 10 passes the QVariant's bytes on unchanged, unlike the UTF-8 text of codes 1 and
        // 2.
        return make(SnmpValue::opaque(value.toByteArray()));
    case 11: {
        bool ok = false;
        const qulonglong number = value.toULongLong(&ok);
        // Counter64 uses the full 64-bit unsigned conversion; a value that conversion rejects
        // gives null.
        return ok ? make(SnmpValue::counter64(quint64(number))) : nullptr;
    }
    case 16:
        return floatOpaque(value);
    default:
        return nullptr;
    }
}

std::unique_ptr<SnmpValue> basicValueToSnmpSyntax(const QVariant& value, int basicType)
{
    if (value.isNull())
        return nullptr;
    switch (basicType) {
    case qel_core::network::INT32:
        return integer32(value);
    case qel_core::network::UINT32:
        return unsigned32(value, &SnmpValue::gauge32);
    case qel_core::network::FLOAT:
        return floatOpaque(value);
    case qel_core::network::OCTETS:
    case qel_core::network::OPAQUE:
        // Both OCTETS and OPAQUE become OCTET STRING, not Opaque.
        return make(SnmpValue::octetString(utf8(value)));
    case qel_core::network::IPADDR:
        return make(ipAddress(value));
    default:
        return nullptr;
    }
}

QString basicDataTypeName(int basicType)
{
    return qel_core::network::basicDataTypeName(basicType);
}
