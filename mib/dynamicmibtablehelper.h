#pragma once

#include "commands/processorcommand.h"
#include "mib/oidmatcher.h"
#include "mib/templateoidinfo.h"

#include <QHash>
#include <QList>
#include <QString>

// What an OID under the dynamic base names: its template, the command and SNMP syntax of the
// object, and the texts of the named parts ("addr", "dev_id", "ver" and, for parameter objects,
// "param_idx").
struct DynamicOid
{
    QString templateText;
    ProcessorCommand command = 0;
    int syntax = TemplateOidInfo::AskedSyntax;
    QHash<QString, QString> parts;
};

// The eight templates of the dynamic objects under the enterprise base followed by ".4", each with
// its command id and SNMP syntax. After the base and the table's single column ".1":
// dev_id.ver.1.addr.0 is the name of block (dev_id, ver) of the station at addr, and
// dev_id.ver.2.param_idx.K.addr.0 the objects of parameter param_idx of that block.
class DynamicMibTableHelper
{
public:
    enum Resolution { Resolved, NotMatched, NoInfo };

    DynamicMibTableHelper();
    virtual ~DynamicMibTableHelper();

    // The matcher template of every info (sharing its node values), in the map's order.
    QList<OidMatcherTemplate> templates() const;
    // The info stored under exactly this text, else the empty info.
    TemplateOidInfo info(const QString& templateText) const;

    // Matches the OID text with a matcher that holds templates() of this helper and fills out
    // (out.templateText also when the answer is NoInfo). The caller keeps other matches away until
    // this returns, since the bindings pass through the shared node values.
    Resolution resolve(const OidMatcher& matcher, const QString& oidText, DynamicOid& out) const;
    // The same with templates of its own, so any thread may call it at any time: dotted decimal
    // text without a leading dot to command id, syntax and named parts.
    static bool matchOid(const QString& oidText, DynamicOid& out);

private:
    QHash<QString, TemplateOidInfo> m_infos;
};
