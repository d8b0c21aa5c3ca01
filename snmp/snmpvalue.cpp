/*
 * Builds and reads a tagged SNMP value. Factories set the syntax tag and fill one of three stores:
 * a 64-bit number, a byte array or an OID. Readers check the tag before answering and give zero,
 * empty or NULL for a value of the wrong kind. Integer32, the unsigned kinds and IpAddress all
 * share the numeric store, so IpAddress octets and Counter64 halves are taken from it by shifting
 * and masking. Equality compares the tag and all three stores.
 */
#include "snmp/snmpvalue.h"

#include <QStringList>

SnmpValue SnmpValue::ofNumber(Syntax syntax, quint64 number)
{
    SnmpValue r;
    r.m_syntax = syntax;
    r.m_number = number;
    return r;
}

SnmpValue SnmpValue::ofBytes(Syntax syntax, const QByteArray& bytes)
{
    SnmpValue r;
    r.m_syntax = syntax;
    r.m_bytes = bytes;
    return r;
}

SnmpValue SnmpValue::null()
{
    return SnmpValue();
}

SnmpValue SnmpValue::integer32(qint32 v)
{
    // The sign is extended to 64 bits so toInt32 can narrow it back: -1 is stored as
    // 0xFFFFFFFFFFFFFFFF and comes back as -1.
    return ofNumber(Integer32, quint64(qint64(v)));
}

SnmpValue SnmpValue::gauge32(quint32 v)
{
    return ofNumber(Gauge32, v);
}

SnmpValue SnmpValue::counter32(quint32 v)
{
    return ofNumber(Counter32, v);
}

SnmpValue SnmpValue::counter64(quint64 v)
{
    return ofNumber(Counter64, v);
}

SnmpValue SnmpValue::counter64(quint32 high, quint32 low)
{
    // For example, high 1 and low 2 give 0x0000000100000002.
    return counter64((quint64(high) << 32) | low);
}

SnmpValue SnmpValue::timeTicks(quint32 v)
{
    return ofNumber(TimeTicks, v);
}

SnmpValue SnmpValue::octetString(const QByteArray& bytes)
{
    return ofBytes(OctetString, bytes);
}

SnmpValue SnmpValue::objectId(const SnmpOid& oid)
{
    SnmpValue r;
    r.m_syntax = ObjectIdentifier;
    r.m_oid = oid;
    return r;
}

SnmpValue SnmpValue::ipAddress(quint32 ipv4)
{
    return ofNumber(IpAddress, ipv4);
}

SnmpValue SnmpValue::ipAddress(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v = address.toIPv4Address(&ok);
    // The protocol check also rejects an IPv6 address that toIPv4Address could still map to an
    // IPv4 value.
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol)
        return SnmpValue();
    return ipAddress(v);
}

SnmpValue SnmpValue::ipAddressFromText(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    // Spaces at either end are dropped first; "10.0.0" splits into three parts and fails here.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return SnmpValue();
    quint32 v = 0;
    for (const QString& p : parts) {
        // Each part may have at most three digits, so "0255" fails while "010" passes as 10.
        if (p.isEmpty() || p.size() > 3)
            return SnmpValue();
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return SnmpValue();
        }
        // Only digits reach this point, so toInt cannot fail or go negative, and "256" is caught
        // just below.
        const int octet = p.toInt();
        if (octet > 255)
            return SnmpValue();
        v = (v << 8) | quint32(octet);
    }
    if (ok)
        *ok = true;
    return ipAddress(v);
}

SnmpValue SnmpValue::opaque(const QByteArray& bytes)
{
    return ofBytes(Opaque, bytes);
}

bool SnmpValue::isKnownSyntax(int syntax)
{
    switch (syntax) {
    case Integer32:
    case OctetString:
    case Null:
    case ObjectIdentifier:
    case IpAddress:
    case Counter32:
    case Gauge32:
    case TimeTicks:
    case Opaque:
    case Counter64:
        return true;
    default:
        return false;
    }
}

bool SnmpValue::isUnsigned() const
{
    return m_syntax == Counter32 || m_syntax == Gauge32 || m_syntax == TimeTicks || m_syntax == Counter64;
}

qint32 SnmpValue::toInt32(bool* ok) const
{
    if (ok)
        *ok = m_syntax == Integer32;
    return m_syntax == Integer32 ? qint32(qint64(m_number)) : 0;
}

quint32 SnmpValue::toUInt32(bool* ok) const
{
    const bool good = isUnsigned();
    if (ok)
        *ok = good;
    // For Counter64 only the low 32 bits are kept.
    return good ? quint32(m_number & 0xFFFFFFFFu) : 0;
}

quint64 SnmpValue::toUInt64(bool* ok) const
{
    const bool good = isUnsigned();
    if (ok)
        *ok = good;
    return good ? m_number : 0;
}

QByteArray SnmpValue::toByteArray() const
{
    if (m_syntax == OctetString || m_syntax == Opaque)
        return m_bytes;
    if (m_syntax == IpAddress) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((m_number >> (24 - 8 * i)) & 0xFF);
        return b;
    }
    return QByteArray();
}

SnmpOid SnmpValue::toOid() const
{
    return m_syntax == ObjectIdentifier ? m_oid : SnmpOid();
}

quint32 SnmpValue::toIpv4(bool* ok) const
{
    if (ok)
        *ok = m_syntax == IpAddress;
    return m_syntax == IpAddress ? quint32(m_number) : 0;
}

QHostAddress SnmpValue::toHostAddress() const
{
    if (m_syntax != IpAddress)
        return QHostAddress();
    return QHostAddress(quint32(m_number));
}

QString SnmpValue::toPrintable() const
{
    switch (m_syntax) {
    case Integer32:
        return QString::number(toInt32());
    case Counter32:
    case Gauge32:
    case TimeTicks:
    case Counter64:
        return QString::number(m_number);
    case OctetString:
        // The bytes are read as Latin-1, one character per byte.
        return QLatin1Char('"') + QString::fromLatin1(m_bytes) + QLatin1Char('"');
    case ObjectIdentifier:
        return m_oid.toString();
    case IpAddress:
        return toHostAddress().toString();
    case Opaque:
        return QStringLiteral("0x") + QString::fromLatin1(m_bytes.toHex().toUpper());
    default:
        // NULL and any unknown tag both print as NULL.
        return QStringLiteral("NULL");
    }
}

bool SnmpValue::operator==(const SnmpValue& o) const
{
    // Stores the kind does not use are compared as well; the factories leave them at their
    // defaults, so two values of one kind built the same way are equal.
    return m_syntax == o.m_syntax && m_number == o.m_number && m_bytes == o.m_bytes && m_oid == o.m_oid;
}
