/*
 * Parses a dotted template into parts, marking each part that reads as a base-10 int as fixed and
 * keeping its number; any other part is a name looked up in the shared node-value map. Matching
 * first compares part counts, then walks the positions in order, checking fixed numbers and
 * writing the OID's text into named nodes, so a mismatch further on leaves earlier bindings
 * written. Equality and boundValues read the same map that all copies share.
 */
#include "mib/oidmatchertemplate.h"

OidMatcherTemplate::OidMatcherTemplate() = default;

OidMatcherTemplate::OidMatcherTemplate(const QString& text, const OidNodeValues& nodeValues)
    : m_nodeValues(nodeValues)
{
    setTemplate(text);
}

OidMatcherTemplate::OidMatcherTemplate(const OidMatcherTemplate& other) = default;

OidMatcherTemplate& OidMatcherTemplate::operator=(const OidMatcherTemplate& other) = default;

OidMatcherTemplate::~OidMatcherTemplate() = default;

bool OidMatcherTemplate::operator==(const OidMatcherTemplate& other) const
{
    return m_count == other.m_count && m_text == other.m_text && m_nodeValues == other.m_nodeValues;
}

QStringList OidMatcherTemplate::split(const QString& text)
{
    return text.split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void OidMatcherTemplate::setTemplate(const QString& text)
{
    m_text = text;
    m_parts = split(text);
    m_count = m_parts.size();
    m_fixed.clear();
    m_numbers.clear();
    for (const QString& part : qAsConst(m_parts)) {
        bool fixed = false;
        // toInt clears fixed for non-numeric text: "1.addr.3" gives fixed {true, false, true} and
        // numbers {1, 0, 3}; an empty part is also treated as a name.
        m_numbers.append(part.toInt(&fixed, 10));
        m_fixed.append(fixed);
    }
}

bool OidMatcherTemplate::match(const QString& oidText) const
{
    return match(split(oidText));
}

bool OidMatcherTemplate::match(const QStringList& parts) const
{
    if (parts.size() != m_count)
        return false;
    for (int i = 0; i < m_count; ++i) {
        if (m_fixed.at(i)) {
            bool ok = false;
            // The ok check keeps a non-numeric OID part, which toInt reads as 0, from passing
            // against a fixed 0; the comparison is by value, so template "01" matches OID part
            // "1".
            if (parts.at(i).toInt(&ok, 10) != m_numbers.at(i) || !ok)
                return false;
            continue;
        }
        const QSharedPointer<OidNodeValue> node = m_nodeValues.value(m_parts.at(i));
        if (!node)
            return false;
        node->setValue(parts.at(i));
    }
    return true;
}

QString OidMatcherTemplate::templateText() const
{
    return m_text;
}

OidNodeValues OidMatcherTemplate::nodeValues() const
{
    return m_nodeValues;
}

QHash<QString, QString> OidMatcherTemplate::boundValues() const
{
    QHash<QString, QString> texts;
    for (auto it = m_nodeValues.cbegin(); it != m_nodeValues.cend(); ++it)
        texts.insert(it.key(), it.value() ? it.value()->value() : QString());
    return texts;
}
