/*
 * Turns the eight template rows into infos keyed by their full OID text, each with fresh node
 * values for its named parts. An OID is resolved by letting a matcher that holds those templates
 * pick one, looking its text up again for command id and syntax, and taking the bound part texts.
 * matchOid does the same with a helper and a matcher built anew on every call.
 */
#include "mib/dynamicmibtablehelper.h"

#include "foundation/constants.h"

namespace {

struct TemplateRow
{
    const char* suffix;
    ProcessorCommand command;
    int syntax; // 2 INTEGER, 4 OCTET STRING, 5 asked of command 46
};

// Each suffix follows the dynamic base; numeric arcs are fixed, and named arcs are bound by the
// matcher.
const TemplateRow kTemplates[] = {
    {".1.dev_id.ver.1.addr.0", BLOCK_NAME_DYNAMIC_COMMAND, 4},
    {".1.dev_id.ver.2.param_idx.1.addr.0", PARAMETER_NAME_DYNAMIC_COMMAND, 4},
    {".1.dev_id.ver.2.param_idx.2.addr.0", CURRENT_VALUE_DYNAMIC_COMMAND, TemplateOidInfo::AskedSyntax},
    {".1.dev_id.ver.2.param_idx.3.1.addr.0", THRESHOLD_MIN_DYNAMIC_COMMAND, TemplateOidInfo::AskedSyntax},
    {".1.dev_id.ver.2.param_idx.3.2.addr.0", THRESHOLD_MAX_DYNAMIC_COMMAND, TemplateOidInfo::AskedSyntax},
    {".1.dev_id.ver.2.param_idx.3.3.addr.0", ALLOWED_VALUE_DYNAMIC_COMMAND, 2},
    {".1.dev_id.ver.2.param_idx.3.4.addr.0", CONTROL_MODE_DYNAMIC_COMMAND, 2},
    {".1.dev_id.ver.2.param_idx.3.5.addr.0", AVARY_PRIORITY_DYNAMIC_COMMAND, 2},
};

// One new node value per named (non-numeric) part of the suffix.
OidNodeValues nodeValuesOf(const QString& suffix)
{
    OidNodeValues nodes;
    // For ".1.dev_id.ver.1.addr.0" this gives dev_id, ver and addr: the empty part before the
    // leading dot is skipped, and 1 and 0 parse as numbers.
    for (const QString& part : suffix.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool number = false;
        part.toInt(&number, 10);
        if (!number)
            nodes.insert(part, QSharedPointer<OidNodeValue>::create());
    }
    return nodes;
}

} // namespace

DynamicMibTableHelper::DynamicMibTableHelper()
{
    for (const TemplateRow& row : kTemplates) {
        const QString suffix = QString::fromLatin1(row.suffix);
        const QString text = DYNAMIC_OID + suffix;
        // Keyed by the full text, which resolve finds again through the matched template's text.
        m_infos.insert(text, TemplateOidInfo(text, nodeValuesOf(suffix), row.command, row.syntax));
    }
}

DynamicMibTableHelper::~DynamicMibTableHelper() = default;

QList<OidMatcherTemplate> DynamicMibTableHelper::templates() const
{
    QList<OidMatcherTemplate> all;
    for (const TemplateOidInfo& info : m_infos)
        all.append(info.matcherTemplate());
    return all;
}

TemplateOidInfo DynamicMibTableHelper::info(const QString& templateText) const
{
    return m_infos.value(templateText, TemplateOidInfo::empty());
}

DynamicMibTableHelper::Resolution DynamicMibTableHelper::resolve(const OidMatcher& matcher, const QString& oidText,
                                                                 DynamicOid& out) const
{
    OidMatcherTemplate matched;
    if (!matcher.match(oidText, matched))
        return NotMatched;
    out.templateText = matched.templateText();
    const TemplateOidInfo found = info(out.templateText);
    // An empty info here means the matcher holds a template this helper does not know.
    if (found == TemplateOidInfo::empty())
        return NoInfo;
    out.command = found.commandId();
    out.syntax = found.syntax();
    out.parts = matched.boundValues();
    return Resolved;
}

bool DynamicMibTableHelper::matchOid(const QString& oidText, DynamicOid& out)
{
    // Fresh templates and node values per call keep the bindings of concurrent calls apart, at the
    // cost of rebuilding all eight templates each time.
    const DynamicMibTableHelper helper;
    OidMatcher matcher;
    matcher.addTemplates(helper.templates());
    return helper.resolve(matcher, oidText, out) == Resolved;
}
