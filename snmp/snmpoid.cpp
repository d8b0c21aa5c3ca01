/*
 * Parsing, printing, slicing and ordering of OIDs. Ordering compares arcs numerically and puts a
 * prefix before its extensions, which the table's cell maps rely on for their order.
 */
#include "snmp/snmpoid.h"

#include <QStringList>

SnmpOid::SnmpOid(std::initializer_list<quint32> arcs) : m_arcs(arcs) {}

SnmpOid::SnmpOid(const QVector<quint32>& arcs) : m_arcs(arcs) {}

SnmpOid SnmpOid::fromString(const QString& text, bool* ok)
{
    // Cleared first so that every early return reports failure.
    if (ok)
        *ok = false;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('.')))
        t.remove(0, 1);
    if (t.isEmpty())
        return SnmpOid();
    const QStringList parts = t.split(QLatin1Char('.'));
    QVector<quint32> arcs;
    arcs.reserve(parts.size());
    for (const QString& part : parts) {
        if (part.isEmpty())
            return SnmpOid();
        // Only ASCII digits pass, so a part such as "+3" or " 3" is refused before toULongLong
        // sees it.
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return SnmpOid();
        }
        bool good = false;
        const qulonglong v = part.toULongLong(&good);
        // Values above 4294967295 do not fit an arc, so "4294967296" fails, while ".1.3.6" parses
        // to 1, 3, 6.
        if (!good || v > 0xFFFFFFFFull)
            return SnmpOid();
        arcs.append(quint32(v));
    }
    if (ok)
        *ok = true;
    return SnmpOid(arcs);
}

QString SnmpOid::toString() const
{
    QString out;
    // Four characters per arc is only a size guess for the reserve.
    out.reserve(m_arcs.size() * 4);
    for (int i = 0; i < m_arcs.size(); ++i) {
        if (i)
            out += QLatin1Char('.');
        out += QString::number(m_arcs.at(i));
    }
    return out;
}

SnmpOid& SnmpOid::append(quint32 arc)
{
    m_arcs.append(arc);
    return *this;
}

SnmpOid& SnmpOid::append(const SnmpOid& tail)
{
    m_arcs += tail.m_arcs;
    return *this;
}

// n <= 0 gives an unchanged copy, and n >= size gives an empty OID.
SnmpOid SnmpOid::cutLeft(int n) const
{
    if (n <= 0)
        return *this;
    if (n >= m_arcs.size())
        return SnmpOid();
    return SnmpOid(m_arcs.mid(n));
}

// Same bounds as cutLeft, taken from the end: 1.3.6 with n = 1 gives 1.3.
SnmpOid SnmpOid::cutRight(int n) const
{
    if (n <= 0)
        return *this;
    if (n >= m_arcs.size())
        return SnmpOid();
    return SnmpOid(m_arcs.mid(0, m_arcs.size() - n));
}

SnmpOid SnmpOid::mid(int pos, int len) const
{
    return SnmpOid(m_arcs.mid(pos, len));
}

bool SnmpOid::startsWith(const SnmpOid& prefix) const
{
    if (prefix.size() > size())
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        if (m_arcs.at(i) != prefix.m_arcs.at(i))
            return false;
    }
    return true;
}

int SnmpOid::compare(const SnmpOid& other) const
{
    // Example: 1.3 < 1.3.0 < 1.4; when all shared arcs match, the shorter OID sorts first.
    const int n = qMin(size(), other.size());
    for (int i = 0; i < n; ++i) {
        const quint32 a = m_arcs.at(i);
        const quint32 b = other.m_arcs.at(i);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (size() == other.size())
        return 0;
    return size() < other.size() ? -1 : 1;
}

uint qHash(const SnmpOid& oid, uint seed)
{
    // Hashes the same arcs that operator== compares, so equal OIDs hash equally.
    return qHashRange(oid.arcs().cbegin(), oid.arcs().cend(), seed);
}
