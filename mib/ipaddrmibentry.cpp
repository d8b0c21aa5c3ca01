#include "mib/ipaddrmibentry.h"

#include "snmp/snmprequest.h"

#include <QHostAddress>
#include <QVariant>

namespace {

// The address of a dotted IPv4 text read through its ASCII bytes; ok false when it is none.
SnmpValue addressOf(const QString& text, bool* ok)
{
    return SnmpValue::ipAddressFromText(QString::fromLatin1(text.toLatin1()), ok);
}

SnmpValue initialAddress(const QString& text)
{
    bool ok = false;
    const SnmpValue address = addressOf(text, &ok);
    return ok ? address : SnmpValue::ipAddress(quint32(0));
}

} // namespace

IpAddrMibEntry::IpAddrMibEntry(const QString& oid, const QString& address, ProcessorCommand command,
                               SnmpMibLeaf::Access access)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(oidFromText(oid), access, initialAddress(address)), m_commandId(command)
{
}

IpAddrMibEntry::IpAddrMibEntry(const IpAddrMibEntry& other)
    : TarvexMibEntry(nullptr), SnmpMibLeaf(other), m_commandId(other.commandId())
{
}

IpAddrMibEntry::~IpAddrMibEntry() = default;

void IpAddrMibEntry::getRequest(SnmpRequest* request, int index)
{
    QVariant result;
    if (!fetchValue(request, index, result))
        return;
    const QString text = result.isValid() ? result.toString() : QString();
    if (text.isEmpty()) {
        // Done without a value: 0.0.0.0 rather than an error status of noError.
        answerWith(request, index, SnmpValue::ipAddress(quint32(0)));
        return;
    }
    bool ok = false;
    const SnmpValue address = addressOf(text, &ok);
    if (!ok) {
        // A text that is no IPv4 address cannot travel as an IpAddress.
        request->error(index, SnmpRequest::WrongType);
        return;
    }
    answerWith(request, index, address);
}

int IpAddrMibEntry::commitSetRequest(SnmpRequest* request, int index)
{
    bool ok = false;
    const quint32 address = request->value(index).toIpv4(&ok);
    if (!ok)
        return SnmpRequest::WrongType;
    return storeValue(QHostAddress(address).toString());
}

IpAddrMibEntry* IpAddrMibEntry::clone() const
{
    return new IpAddrMibEntry(*this);
}

ProcessorCommand IpAddrMibEntry::commandId() const
{
    return m_commandId.loadRelaxed();
}

void IpAddrMibEntry::setCommandId(ProcessorCommand command)
{
    m_commandId.storeRelaxed(command);
}
