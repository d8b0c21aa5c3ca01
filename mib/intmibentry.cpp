/*
 * Integer32 scalar bound to a command. A GET goes through fetchValue and answers the result as an
 * Integer32: a null or invalid result becomes 0, and one that does not convert becomes wrongType.
 * A SET reads the received value as a 32-bit integer and passes it to storeValue as a long. The
 * command id sits in an atomic that is read and written relaxed.
 */
#include "mib/intmibentry.h"

#include "snmp/snmprequest.h"

#include <QVariant>

IntMibEntry::IntMibEntry(const QString& oid, int value, ProcessorCommand command, SnmpMibLeaf::Access access)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(oidFromText(oid), access, SnmpValue::integer32(value)), m_commandId(command)
{
}

IntMibEntry::IntMibEntry(const IntMibEntry& other)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(other), m_commandId(other.commandId())
{
}

IntMibEntry::~IntMibEntry() = default;

void IntMibEntry::getRequest(SnmpRequest* request, int index)
{
    QVariant result;
    if (!fetchValue(request, index, result))
        return;
    if (result.isNull() || !result.isValid()) {
        // Done without a value: the object answers 0 rather than an error status of noError.
        answerWith(request, index, SnmpValue::integer32(0));
        return;
    }
    bool ok = false;
    const int number = result.toInt(&ok);
    if (!ok) {
        request->error(index, SnmpRequest::WrongType);
        return;
    }
    answerWith(request, index, SnmpValue::integer32(number));
}

int IntMibEntry::commitSetRequest(SnmpRequest* request, int index)
{
    bool ok = false;
    const qint32 number = request->value(index).toInt32(&ok);
    if (!ok)
        return SnmpRequest::WrongType;
    // The status that storeValue returns becomes the SET's result.
    return storeValue(QVariant::fromValue(long(number)));
}

IntMibEntry* IntMibEntry::clone() const
{
    return new IntMibEntry(*this);
}

ProcessorCommand IntMibEntry::commandId() const
{
    return m_commandId.loadRelaxed();
}

void IntMibEntry::setCommandId(ProcessorCommand command)
{
    m_commandId.storeRelaxed(command);
}
