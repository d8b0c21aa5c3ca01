/*
 * Shared plumbing for the MIB objects: fetchValue and storeValue route a GET or a SET through the
 * process-wide ProcessorManager under the object's commandId. The two maps turn the resulting
 * CommandResult into an SNMP status and differ only for unexpected results. The base commandId is
 * 0 and setCommandId ignores its argument, so subclasses override them.
 */
#include "mib/tarvexmibentry.h"

#include "commands/processormanager.h"
#include "snmp/snmprequest.h"

#include <QVariant>

TarvexMibEntry::TarvexMibEntry(QObject* parent)
    : QObject(parent)
{
}

TarvexMibEntry::~TarvexMibEntry() = default;

namespace {

// GET and SET map a result alike but for the status of an unexpected one.
int mapError(CommandResult result, int otherwise)
{
    switch (result) {
    case COMMAND_OK:
        return SnmpRequest::NoError;
    case COMMAND_BUSY:
        return SnmpRequest::NoAccess;
    case COMMAND_CANCELLED:
        return SnmpRequest::GenErr;
    default:
        return otherwise;
    }
}

} // namespace

int TarvexMibEntry::mapGetError(CommandResult result)
{
    return mapError(result, SnmpRequest::ResourceUnavailable);
}

int TarvexMibEntry::mapSetError(CommandResult result)
{
    return mapError(result, SnmpRequest::BadValue);
}

bool TarvexMibEntry::fetchValue(SnmpRequest* request, int index, QVariant& result) const
{
    // No argument is passed, so this fits scalar objects; the table cells shown call the manager
    // themselves with their own key.
    const CommandResult answer = ProcessorManager::instance()->get(commandId(), QVariant(), result);
    if (answer != COMMAND_OK) {
        request->error(index, mapGetError(answer));
        return false;
    }
    return true;
}

int TarvexMibEntry::storeValue(const QVariant& value) const
{
    return mapSetError(ProcessorManager::instance()->set(commandId(), value));
}

ProcessorCommand TarvexMibEntry::commandId() const
{
    return 0;
}

void TarvexMibEntry::setCommandId(ProcessorCommand command)
{
    Q_UNUSED(command)
}

SnmpOid TarvexMibEntry::oidFromText(const QString& text)
{
    // Going through Latin-1 turns any character outside that set into '?' before parsing.
    return SnmpOid::fromString(QString::fromLatin1(text.toLatin1()));
}

QByteArray TarvexMibEntry::octetsOf(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The text is cut at the first zero byte: a text holding "ab", a zero, then "c" gives the
    // octets "ab".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}
