#pragma once

#include "mib/oidnodevalue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// One OID template: dotted parts that are either fixed decimal numbers or names. A match binds the
// OID's text at every named position into that name's node value. Copies share the node values,
// so matching is not thread-safe: whoever matches keeps the bindings to itself until it has copied
// them out (boundValues).
class OidMatcherTemplate
{
public:
    OidMatcherTemplate();
    // Takes over the node-value map (the same node objects); the names a template may use are its keys.
    OidMatcherTemplate(const QString& text, const OidNodeValues& nodeValues);
    OidMatcherTemplate(const OidMatcherTemplate& other);
    OidMatcherTemplate& operator=(const OidMatcherTemplate& other);
    virtual ~OidMatcherTemplate();

    // Part count, text and node values (the same node objects under the same names).
    bool operator==(const OidMatcherTemplate& other) const;
    bool operator!=(const OidMatcherTemplate& other) const { return !(*this == other); }

    // Splits the text at every "." (empty parts kept).
    void setTemplate(const QString& text);
    // True when the OID text has as many parts, every fixed part equals the OID's number at its
    // position (compared by value) and every named part is declared; the OID's texts at the named
    // positions are then bound. A failed match may have bound some names already.
    bool match(const QString& oidText) const;
    // The same for an OID text already split at every ".".
    bool match(const QStringList& oidParts) const;
    // The parts of a text as match takes them.
    static QStringList split(const QString& text);

    QString templateText() const;
    OidNodeValues nodeValues() const;
    // The texts bound to the names, copied.
    QHash<QString, QString> boundValues() const;

private:
    QString m_text;
    QStringList m_parts;
    // Whether each part is a fixed number, and that number.
    QVector<bool> m_fixed;
    QVector<int> m_numbers;
    int m_count = 0;
    OidNodeValues m_nodeValues;
};
