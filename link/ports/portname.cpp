/*
 * Splits backslash-separated port names into a kind and an address, and maps a kind to its
 * source-port nibble through a fixed table searched in order.
 */
#include "link/ports/portname.h"

namespace {
struct KindAddress
{
    const char* kind;
    int portAddress;
};

// The server entry matches only the whole name "ip2com_server"; COM and IP2COM share nibble 1.
const KindAddress kKindAddresses[] = {
    {PortName::COM, PortName::COM_PORT_ADDRESS},
    {PortName::USB, PortName::USB_PORT_ADDRESS},
    {PortName::ETHERNET, PortName::ETHERNET_PORT_ADDRESS},
    {PortName::IP2COM, PortName::IP2COM_PORT_ADDRESS},
    {PortName::IP2COM_SERVER, PortName::IP2COM_SERVER_PORT_ADDRESS},
};
} // namespace

QStringList PortName::split(const QString& portName)
{
    // Empty pieces are dropped, so a name with a leading or doubled backslash splits into the same
    // two pieces as "COM\ttyS2".
    return portName.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool PortName::isValid(const QString& portName)
{
    return split(portName).size() >= 2;
}

QString PortName::kind(const QString& portName)
{
    const QStringList pieces = split(portName);
    return pieces.size() >= 2 ? pieces.at(0) : QString();
}

QString PortName::address(const QString& portName)
{
    const QStringList pieces = split(portName);
    return pieces.size() >= 2 ? pieces.at(1) : QString();
}

int PortName::portAddressOfKind(const QString& kind)
{
    for (const KindAddress& entry : kKindAddresses) {
        if (kind == QLatin1String(entry.kind))
            return entry.portAddress;
    }
    return -1;
}

QString PortName::lastPiece(const QString& portName)
{
    // lastIndexOf gives -1 when there is no backslash, so mid(0) returns the whole name; a
    // trailing backslash gives an empty string.
    return portName.mid(portName.lastIndexOf(QLatin1Char('\\')) + 1);
}
