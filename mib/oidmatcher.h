#pragma once

#include "mib/oidmatchertemplate.h"

#include <QList>
#include <QString>

// An ordered list of OID templates; an OID is matched by the first template that matches it.
class OidMatcher
{
public:
    OidMatcher();
    virtual ~OidMatcher();

    // Appends copies (sharing their node values) to the end of the list.
    void addTemplates(const QList<OidMatcherTemplate>& templates);
    // Copies the first matching template into out, whose node values then hold the bindings;
    // false leaves out unchanged.
    bool match(const QString& oidText, OidMatcherTemplate& out) const;

private:
    QList<OidMatcherTemplate> m_templates;
};
