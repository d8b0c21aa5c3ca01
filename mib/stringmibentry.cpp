/*
 * Scalar OCTET STRING leaf. Its GET fetches through the base class, turns a missing text into an
 * empty string and answers it as UTF-8 octets; its SET checks the syntax and passes the received
 * octets on as Latin-1 text. The command id is an atomic integer read and written with relaxed
 * ordering, and setCommandId can rebind it after construction, as the trap table does.
 */
#include "mib/stringmibentry.h"

#include "snmp/snmprequest.h"

#include <QVariant>

StringMibEntry::StringMibEntry(const QString& oid, const QString& value, ProcessorCommand command,
                               SnmpMibLeaf::Access access)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(oidFromText(oid), access, SnmpValue::octetString(octetsOf(value))),
      m_commandId(command)
{
}

StringMibEntry::StringMibEntry(const StringMibEntry& other)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(other), m_commandId(other.commandId())
{
}

StringMibEntry::~StringMibEntry() = default;

void StringMibEntry::getRequest(SnmpRequest* request, int index)
{
    QVariant result;
    if (!fetchValue(request, index, result))
        return;
    // Done without a value (a null or invalid result, or one without text): an empty string,
    // rather than an error status of noError.
    const QString text = result.isValid() ? result.toString() : QString();
    answerWith(request, index, SnmpValue::octetString(octetsOf(text)));
}

int StringMibEntry::commitSetRequest(SnmpRequest* request, int index)
{
    const SnmpValue value = request->value(index);
    // Any syntax other than OCTET STRING is refused as WrongType before the processor is asked.
    if (value.syntax() != SnmpValue::OctetString)
        return SnmpRequest::WrongType;
    // One character per received octet.
    const QByteArray received = value.toByteArray();
    // Latin-1 decoding cannot fail, so unlike UTF-8 it lets every octet sequence through to the
    // processor.
    const QString text = QString::fromLatin1(received.constData(), received.size());
    return storeValue(text);
}

StringMibEntry* StringMibEntry::clone() const
{
    return new StringMibEntry(*this);
}

ProcessorCommand StringMibEntry::commandId() const
{
    return m_commandId.loadRelaxed();
}

void StringMibEntry::setCommandId(ProcessorCommand command)
{
    m_commandId.storeRelaxed(command);
}
