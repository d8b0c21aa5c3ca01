#include "mib/tarvexmibentry.h"

#include "snmp/snmprequest.h"

TarvexMibEntry::TarvexMibEntry(QObject* parent)
    : QObject(parent)
{
}

TarvexMibEntry::~TarvexMibEntry() = default;

int TarvexMibEntry::mapGetError(CommandResult result)
{
    switch (result) {
    case COMMAND_OK:
        return SnmpRequest::NoError;
    case COMMAND_BUSY:
        return SnmpRequest::NoAccess;
    case COMMAND_CANCELLED:
        return SnmpRequest::GenErr;
    default:
        return SnmpRequest::ResourceUnavailable;
    }
}

int TarvexMibEntry::mapSetError(CommandResult result)
{
    switch (result) {
    case COMMAND_OK:
        return SnmpRequest::NoError;
    case COMMAND_BUSY:
        return SnmpRequest::NoAccess;
    case COMMAND_CANCELLED:
        return SnmpRequest::GenErr;
    default:
        return SnmpRequest::BadValue;
    }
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
    return SnmpOid::fromString(QString::fromLatin1(text.toLatin1()));
}
