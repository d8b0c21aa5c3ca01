/*
 * Holds templates in the order they were added and tries each against the OID's parts, which are
 * split once per call; because the first match wins, an earlier template shadows any later one
 * that also fits.
 */
#include "mib/oidmatcher.h"

OidMatcher::OidMatcher() = default;

OidMatcher::~OidMatcher() = default;

void OidMatcher::addTemplates(const QList<OidMatcherTemplate>& templates)
{
    m_templates.append(templates);
}

bool OidMatcher::match(const QString& oidText, OidMatcherTemplate& out) const
{
    const QStringList parts = OidMatcherTemplate::split(oidText);
    for (const OidMatcherTemplate& candidate : m_templates) {
        if (candidate.match(parts)) {
            out = candidate;
            return true;
        }
    }
    return false;
}
