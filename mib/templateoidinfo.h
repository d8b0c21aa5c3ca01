#pragma once

#include "commands/processorcommand.h"
#include "mib/oidmatchertemplate.h"

#include <QString>

// Ties one OID template to the command that serves its objects and their SNMP syntax; a syntax of
// 5 (NULL) means that the dynamic table asks command 46 for it when it makes a row.
class TemplateOidInfo
{
public:
    static const int AskedSyntax = 5;

    // The empty info: no text, no node values, command 0, syntax 5.
    TemplateOidInfo();
    TemplateOidInfo(const QString& text, const OidNodeValues& nodeValues, ProcessorCommand command, int syntax);
    virtual ~TemplateOidInfo();

    bool operator==(const TemplateOidInfo& other) const;
    bool operator!=(const TemplateOidInfo& other) const { return !(*this == other); }

    // The process-wide empty info, answered for a template text that has no info.
    static const TemplateOidInfo& empty();

    QString templateText() const;
    OidMatcherTemplate matcherTemplate() const;
    ProcessorCommand commandId() const;
    int syntax() const;

private:
    QString m_text;
    OidMatcherTemplate m_template;
    ProcessorCommand m_command;
    int m_syntax;
};
