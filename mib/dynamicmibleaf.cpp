#include "mib/dynamicmibleaf.h"

#include "commands/dynamicgetresultvalue.h"
#include "commands/dynamicvalue.h"
#include "commands/processormanager.h"
#include "foundation/logsystem.h"
#include "snmp/snmprequest.h"
#include "snmp/snmpvalueconverters.h"

#include <QHostAddress>

namespace {

QString commandText(ProcessorCommand command)
{
    return QStringLiteral("Command id=") + QString::number(command);
}

// The value a command receives for an SNMP value, by its syntax; false when there is none.
bool toCommandValue(const SnmpValue& value, QVariant& out)
{
    switch (value.syntax()) {
    case SnmpValue::Integer32:
        out = QVariant::fromValue(long(value.toInt32()));
        return true;
    case SnmpValue::OctetString: {
        // Text is UTF-8 throughout the agent; every octet counts, zero bytes included.
        const QByteArray octets = value.toByteArray();
        out = QString::fromUtf8(octets.constData(), octets.size());
        return true;
    }
    case SnmpValue::ObjectIdentifier:
        out = value.toOid().toString();
        return true;
    case SnmpValue::IpAddress:
        out = QHostAddress(value.toIpv4()).toString();
        return true;
    case SnmpValue::Counter32:
    case SnmpValue::Gauge32:
    case SnmpValue::TimeTicks:
    case SnmpValue::Counter64:
        // Counter64 gives its low 32 bits.
        out = QVariant::fromValue((unsigned long)value.toUInt32());
        return true;
    case SnmpValue::Opaque:
        out = value.toByteArray();
        return true;
    default:
        return false;
    }
}

} // namespace

DynamicMibLeaf::DynamicMibLeaf(const SnmpOid& oid, SnmpMibLeaf::Access access, int syntax)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(oid, access, syntax), m_commandId(0)
{
}

DynamicMibLeaf::DynamicMibLeaf(const DynamicMibLeaf& other)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(other), m_commandId(0)
{
}

DynamicMibLeaf::~DynamicMibLeaf() = default;

void DynamicMibLeaf::getRequest(SnmpRequest* request, int index)
{
    const QString who = QStringLiteral("DynamicMibLeaf::get_request");
    const ProcessorCommand command = commandId();
    const SnmpOid oid = this->oid();
    const QVariant asked = QVariant::fromValue(DynamicValue(QVariant(), m_nodeValues));
    QVariant result;
    CommandResult code = COMMAND_ERROR;
    {
        // From here on the cell may be gone: only the copies above are used.
        const TableUnlocked unlocked(m_table);
        code = ProcessorManager::instance()->get(command, asked, result);
    }
    if (code != COMMAND_OK || result.isNull() || !result.isValid()) {
        LogSystem::instance()->error(who, commandText(command) + QStringLiteral(" finished with error=")
                                              + QString::number(code));
        request->error(index, mapGetError(code != COMMAND_OK ? code : COMMAND_ERROR));
        return;
    }
    if (result.userType() != qMetaTypeId<DynamicGetResultValue>()) {
        LogSystem::instance()->error(who, commandText(command)
                                              + QStringLiteral(" does not return DynamicGetResultValue object."));
        request->error(index, mapGetError(COMMAND_ERROR));
        return;
    }
    const DynamicGetResultValue answer = result.value<DynamicGetResultValue>();
    const std::unique_ptr<SnmpValue> value = basicValueToSnmpSyntax(answer.value(), answer.type());
    if (!value)
        LogSystem::instance()->debug(who, commandText(command) + QStringLiteral(" returns empty value."));
    // Without a value the instance answers nothing (noSuchInstance; a walk passes it over). The
    // answer goes to the request alone: the cell lives for this request only and is not used again.
    request->finish(index, SnmpVarBind(oid, value ? *value : SnmpValue()));
}

int DynamicMibLeaf::commitSetRequest(SnmpRequest* request, int index)
{
    const ProcessorCommand command = commandId();
    const SnmpValue received = request->value(index);
    QVariant value;
    if (!toCommandValue(received, value)) {
        LogSystem::instance()->error(QStringLiteral("DynamicMibLeaf::commit_set_request"),
                                     QStringLiteral("Can not translate SNMP value. ") + commandText(command)
                                         + QStringLiteral("; value=") + received.toPrintable());
        return SnmpRequest::WrongType;
    }
    const QVariant written = QVariant::fromValue(DynamicValue(value, m_nodeValues));
    // From here on the cell may be gone: only the copies above are used.
    const TableUnlocked unlocked(m_table);
    return mapSetError(ProcessorManager::instance()->set(command, written));
}

DynamicMibLeaf* DynamicMibLeaf::clone() const
{
    return new DynamicMibLeaf(*this);
}

ProcessorCommand DynamicMibLeaf::commandId() const
{
    return m_commandId.loadRelaxed();
}

void DynamicMibLeaf::setCommandId(ProcessorCommand command)
{
    m_commandId.storeRelaxed(command);
}

void DynamicMibLeaf::setNodeValues(const QHash<QString, QString>& nodeValues)
{
    m_nodeValues = nodeValues;
}

void DynamicMibLeaf::setTable(SnmpMibEntry* table)
{
    m_table = table;
}

DynamicMibLeaf::TableUnlocked::TableUnlocked(SnmpMibEntry* table)
    : m_table(table)
{
    if (m_table)
        m_table->endSynch();
}

DynamicMibLeaf::TableUnlocked::~TableUnlocked()
{
    if (m_table)
        m_table->startSynch();
}
