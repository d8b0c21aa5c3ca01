/*
 * Value type that pairs an OID template's text with a matcher built from it, the serving command
 * and a syntax. The default is the empty info with syntax AskedSyntax, which is shared through
 * empty().
 */
#include "mib/templateoidinfo.h"

TemplateOidInfo::TemplateOidInfo()
    : TemplateOidInfo(QString(), OidNodeValues(), 0, AskedSyntax)
{
}

TemplateOidInfo::TemplateOidInfo(const QString& text, const OidNodeValues& nodeValues, ProcessorCommand command,
                                 int syntax)
    : m_text(text), m_template(text, nodeValues), m_command(command), m_syntax(syntax)
{
}

TemplateOidInfo::~TemplateOidInfo() = default;

bool TemplateOidInfo::operator==(const TemplateOidInfo& other) const
{
    // Comparing the templates also compares their node-value maps by pointer, so two infos with
    // equal text but separately made nodes are unequal.
    return m_syntax == other.m_syntax && m_command == other.m_command && m_text == other.m_text
        && m_template == other.m_template;
}

const TemplateOidInfo& TemplateOidInfo::empty()
{
    static const TemplateOidInfo info;
    return info;
}

QString TemplateOidInfo::templateText() const
{
    return m_text;
}

OidMatcherTemplate TemplateOidInfo::matcherTemplate() const
{
    return m_template;
}

ProcessorCommand TemplateOidInfo::commandId() const
{
    return m_command;
}

int TemplateOidInfo::syntax() const
{
    return m_syntax;
}
