/*
 * Rebuilds the dynamic table's rows for each new SNMP request. update collects the request's OIDs
 * under the table and drops the previous request's rows that this one does not name. For each OID
 * that the helper resolves through the matcher, it adds or reuses a row whose single
 * DynamicMibLeaf gets the template's command id, syntax and named parts. Where the template leaves
 * the syntax open, tryToGetType asks the format command and maps the name it returns to an SNMP
 * syntax. A request with the last one's id leaves the rows as they are.
 */
#include "mib/dynamicmibtable.h"

#include "commands/dynamicgetresultvalue.h"
#include "commands/dynamicvalue.h"
#include "commands/processormanager.h"
#include "foundation/logsystem.h"
#include "mib/dynamicmibleaf.h"
#include "snmp/snmpmibtablerow.h"
#include "snmp/snmprequest.h"

namespace {

// Log sources of update and of the syntax question; the third text starts each error of the format
// command with its command id.
const QString kUpdate = QStringLiteral("DynamicMibTable::update");
const QString kTypeQuestion = QStringLiteral("DynamicMibTable::tryToGetType");
const QString kCommand46 = QStringLiteral("Command id=") + QString::number(PARAMETER_FORMAT_DYNAMIC_COMMAND);

// The value-format names of command 46 and the SNMP syntax each stands for.
struct FormatSyntax
{
    const char* name;
    int syntax;
};

// Names are matched exactly and case-sensitively; both the float and the opaque formats travel as
// Opaque.
const FormatSyntax kFormats[] = {
    {"ASN1_INT", SnmpValue::Integer32},         {"UInteger32", SnmpValue::Gauge32},
    {"NET_SNMP_FLOAT", SnmpValue::Opaque},      {"ASN1_OCTET_STR", SnmpValue::OctetString},
    {"ASN1_IPADDR", SnmpValue::IpAddress},      {"ASN1_OPAQUE", SnmpValue::Opaque},
};

} // namespace

DynamicMibTable::DynamicMibTable(const QString& oid, QObject* parent)
    : TarvexMibEntry(parent), SnmpMibTable(oidFromText(oid)), m_tableOidLength(this->oid().size())
{
    m_matcher.addTemplates(m_helper.templates());
    // The single column .1, which rowIndex cuts off together with the table OID; its AskedSyntax
    // is replaced per row in addObjectRow.
    addColumn(new DynamicMibLeaf(SnmpOid({1}), SnmpMibLeaf::ReadWrite, TemplateOidInfo::AskedSyntax));
}

DynamicMibTable::~DynamicMibTable() = default;

void DynamicMibTable::update(SnmpRequest* request)
{
    if (!request)
        return;
    startSynch();
    // m_haveRequest tells the first request apart, since m_lastRequestId starts at 0 and a first
    // request id of 0 would otherwise look already served.
    if (!m_haveRequest || request->requestId() != m_lastRequestId) {
        m_haveRequest = true;
        m_lastRequestId = request->requestId();
        // Bindings of other objects in the same request are none of this table's business.
        QList<SnmpOid> requested;
        QSet<SnmpOid> named;
        for (int i = 0; i < request->subrequests(); ++i) {
            const SnmpOid oid = request->oid(i);
            if (oid.startsWith(this->oid())) {
                requested.append(oid);
                // Indexes of every OID under the table, resolved or not, so a row stays whenever
                // any binding of this request names it.
                named.insert(rowIndex(oid));
            }
        }
        // Clearing comes before adding so that rows named again are found by row(index) in
        // addObjectRow and reused, not made twice.
        clearOldRows(named);
        for (const SnmpOid& oid : qAsConst(requested)) {
            const QString text = oid.toString();
            DynamicOid object;
            switch (m_helper.resolve(m_matcher, text, object)) {
            case DynamicMibTableHelper::NotMatched:
                LogSystem::instance()->error(kUpdate,
                                             QStringLiteral("Specified OID is NOT matched by dynamic mib table. OID=") + text);
                break;
            case DynamicMibTableHelper::NoInfo:
                LogSystem::instance()->error(kUpdate, QStringLiteral("Can not get info for OID=") + text
                                                          + QStringLiteral("; OID template=") + object.templateText);
                break;
            case DynamicMibTableHelper::Resolved:
                addObjectRow(oid, object);
                break;
            }
        }
    }
    endSynch();
}

// For a table OID of 8 arcs, an OID of 15 arcs loses its first 9 (the table plus the column .1)
// and keeps the 6 that follow.
SnmpOid DynamicMibTable::rowIndex(const SnmpOid& oid) const
{
    // Without the table OID and the column.
    return oid.cutLeft(m_tableOidLength + 1);
}

void DynamicMibTable::addObjectRow(const SnmpOid& oid, const DynamicOid& object)
{
    const SnmpOid index = rowIndex(oid);
    // A row the last request made already serves this one: the same OID names the same object.
    SnmpMibTableRow* row = this->row(index);
    if (!row) {
        LogSystem::instance()->debug(kUpdate, QStringLiteral("Added row with oid=") + index.toString());
        row = addRow(index);
    }
    // Column 0 is the one the constructor added; the cast relies on each row's cells being
    // DynamicMibLeaf.
    DynamicMibLeaf* leaf = static_cast<DynamicMibLeaf*>(row->getNth(0));
    int syntax = object.syntax;
    if (syntax == TemplateOidInfo::AskedSyntax)
        tryToGetType(object.parts, syntax);
    leaf->setSyntax(syntax);
    leaf->setCommandId(object.command);
    leaf->setNodeValues(object.parts);
    leaf->setTable(this);
}

void DynamicMibTable::clearOldRows(const QSet<SnmpOid>& kept)
{
    for (const SnmpMibTableRow* row : rows()) {
        const SnmpOid index = row->index();
        if (kept.contains(index))
            continue;
        // Only logs each cell, last to first; the cells leave with their row in removeRow.
        for (int n = row->count() - 1; n >= 0; --n) {
            if (const SnmpMibLeaf* cell = row->getNth(n))
                LogSystem::instance()->debug(QStringLiteral("DynamicMibTable::clearOldRows"),
                                             QStringLiteral("Removing column of row with OID:") + cell->oid().toString());
        }
        // The row goes with its cells: an emptied row would serve nothing and only grow the table
        // with every new OID a manager asks for.
        removeRow(index);
    }
}

bool DynamicMibTable::tryToGetType(const QHash<QString, QString>& nodeValues, int& syntax)
{
    QVariant result;
    // Asks with a null value and only the named parts, so the answer is the format name of the
    // object those parts name.
    const CommandResult code = ProcessorManager::instance()->get(
        PARAMETER_FORMAT_DYNAMIC_COMMAND, QVariant::fromValue(DynamicValue(QVariant(), nodeValues)), result);
    if (code != COMMAND_OK || result.isNull() || !result.isValid()) {
        LogSystem::instance()->error(kTypeQuestion, kCommand46 + QStringLiteral(" finished with error=") + QString::number(code));
        return false;
    }
    if (result.userType() != qMetaTypeId<DynamicGetResultValue>()) {
        LogSystem::instance()->error(kTypeQuestion, kCommand46 + QStringLiteral(" does not return DynamicGetResultValue object."));
        return false;
    }
    const QVariant format = result.value<DynamicGetResultValue>().value();
    if (format.isNull() || !format.canConvert<QString>()) {
        LogSystem::instance()->error(
            kTypeQuestion, kCommand46 + QStringLiteral(" returns DynamicGetResultValue object, but inner object is not QString."));
        return false;
    }
    const QString name = format.toString();
    // For example "ASN1_IPADDR" sets syntax to IpAddress and returns true; a name not listed
    // leaves syntax unchanged.
    for (const FormatSyntax& known : kFormats) {
        if (name == QLatin1String(known.name)) {
            syntax = known.syntax;
            return true;
        }
    }
    LogSystem::instance()->error(kTypeQuestion, kCommand46 + QStringLiteral(" returns unknown type=") + name);
    return false;
}
