#pragma once

#include "snmp/snmpoid.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>
#include <QString>

// One SNMP value of any of the kinds the agent serves or sends. The syntax numbers are the
// ASN.1/SMI tags: 2 INTEGER, 4 OCTET STRING, 5 NULL, 6 OBJECT IDENTIFIER, 64 IpAddress,
// 65 Counter32, 66 Gauge32 (= Unsigned32), 67 TimeTicks, 68 Opaque, 70 Counter64.
// A default-constructed value is NULL. Opaque is raw bytes: a float travels as the 4 bytes the
// caller gives, never in the opaque-float wrapping.
class SnmpValue
{
public:
    enum Syntax {
        Integer32 = 2,
        OctetString = 4,
        Null = 5,
        ObjectIdentifier = 6,
        IpAddress = 64,
        Counter32 = 65,
        Gauge32 = 66,
        Unsigned32 = Gauge32,
        TimeTicks = 67,
        Opaque = 68,
        Counter64 = 70
    };

    SnmpValue() = default;

    static SnmpValue null();
    static SnmpValue integer32(qint32 v);
    static SnmpValue gauge32(quint32 v);
    static SnmpValue unsigned32(quint32 v) { return gauge32(v); }
    static SnmpValue counter32(quint32 v);
    static SnmpValue counter64(quint64 v);
    static SnmpValue counter64(quint32 high, quint32 low);
    static SnmpValue timeTicks(quint32 v);
    static SnmpValue octetString(const QByteArray& bytes);
    static SnmpValue objectId(const SnmpOid& oid);
    // Host-order IPv4 address (0x7F000001 is 127.0.0.1).
    static SnmpValue ipAddress(quint32 ipv4);
    // Only an IPv4 address converts; anything else gives a NULL value.
    static SnmpValue ipAddress(const QHostAddress& address);
    // Dotted IPv4 text; anything else gives a NULL value and *ok false.
    static SnmpValue ipAddressFromText(const QString& text, bool* ok = nullptr);
    static SnmpValue opaque(const QByteArray& bytes);

    // True for every syntax number listed above.
    static bool isKnownSyntax(int syntax);

    int syntax() const { return m_syntax; }
    bool isNull() const { return m_syntax == Null; }

    // Integer32 only.
    qint32 toInt32(bool* ok = nullptr) const;
    // Counter32, Gauge32, TimeTicks (and Counter64 as its low half).
    quint32 toUInt32(bool* ok = nullptr) const;
    // Counter64, or any 32-bit unsigned kind widened.
    quint64 toUInt64(bool* ok = nullptr) const;
    quint32 counter64High() const { return quint32(m_number >> 32); }
    quint32 counter64Low() const { return quint32(m_number & 0xFFFFFFFFu); }
    // OCTET STRING and Opaque: the octets; IpAddress: the 4 address octets; otherwise empty.
    QByteArray toByteArray() const;
    // OBJECT IDENTIFIER only (empty otherwise).
    SnmpOid toOid() const;
    // IpAddress only: host order.
    quint32 toIpv4(bool* ok = nullptr) const;
    QHostAddress toHostAddress() const;
    // A readable form for logs ("42", "\"text\"", "10.0.0.1", "1.3.6.1", "0x3F800000", "NULL").
    QString toPrintable() const;

    bool operator==(const SnmpValue& o) const;
    bool operator!=(const SnmpValue& o) const { return !(*this == o); }

private:
    static SnmpValue ofNumber(Syntax syntax, quint64 number);
    static SnmpValue ofBytes(Syntax syntax, const QByteArray& bytes);
    // The 32-bit unsigned kinds and Counter64.
    bool isUnsigned() const;

    int m_syntax = Null;
    quint64 m_number = 0;
    QByteArray m_bytes;
    SnmpOid m_oid;
};

Q_DECLARE_METATYPE(SnmpValue)
