#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <initializer_list>

// An SNMP object identifier: a sequence of unsigned 32-bit sub-identifiers, ordered
// lexicographically as the protocol orders instances.
class SnmpOid
{
public:
    SnmpOid() = default;
    SnmpOid(std::initializer_list<quint32> arcs);
    explicit SnmpOid(const QVector<quint32>& arcs);

    // Dotted decimal, an optional leading dot; an empty text or a malformed one gives an empty
    // OID and *ok false.
    static SnmpOid fromString(const QString& text, bool* ok = nullptr);
    // Dotted decimal without a leading dot ("1.3.6.1"); empty for an empty OID.
    QString toString() const;

    bool isEmpty() const { return m_arcs.isEmpty(); }
    int size() const { return m_arcs.size(); }
    quint32 at(int i) const { return m_arcs.at(i); }
    quint32 last() const { return m_arcs.last(); }
    const QVector<quint32>& arcs() const { return m_arcs; }

    SnmpOid& append(quint32 arc);
    SnmpOid& append(const SnmpOid& tail);
    // Without its first n (cutLeft) or last n (cutRight) sub-identifiers.
    SnmpOid cutLeft(int n) const;
    SnmpOid cutRight(int n) const;
    SnmpOid mid(int pos, int len = -1) const;

    // True when this OID begins with prefix (an OID starts with itself).
    bool startsWith(const SnmpOid& prefix) const;

    int compare(const SnmpOid& other) const;
    bool operator==(const SnmpOid& o) const { return m_arcs == o.m_arcs; }
    bool operator!=(const SnmpOid& o) const { return m_arcs != o.m_arcs; }
    bool operator<(const SnmpOid& o) const { return compare(o) < 0; }
    bool operator<=(const SnmpOid& o) const { return compare(o) <= 0; }
    bool operator>(const SnmpOid& o) const { return compare(o) > 0; }
    bool operator>=(const SnmpOid& o) const { return compare(o) >= 0; }

private:
    QVector<quint32> m_arcs;
};

uint qHash(const SnmpOid& oid, uint seed = 0);

Q_DECLARE_METATYPE(SnmpOid)
