#include "mib/oidmatcher.h"

OidMatcher::OidMatcher() = default;

OidMatcher::~OidMatcher() = default;

void OidMatcher::addTemplates(const QList<OidMatcherTemplate>& templates)
{
    m_templates.append(templates);
}

bool OidMatcher::match(const QString& oidText, OidMatcherTemplate& out) const
{
    for (const OidMatcherTemplate& candidate : m_templates) {
        if (candidate.match(oidText)) {
            out = candidate;
            return true;
        }
    }
    return false;
}
