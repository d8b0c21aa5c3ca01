#pragma once

#include <QString>
#include <QStringList>

// Port names: a kind, one backslash, the address of the port within that kind
// ("COM\ttyS2", "IP2COM\10.0.0.5:4001"). Kinds are compared exactly.
class PortName
{
public:
    static constexpr const char* USB = "USB";
    static constexpr const char* COM = "COM";
    static constexpr const char* ETHERNET = "ETHERNET";
    static constexpr const char* IP2COM = "IP2COM";
    // The internal IP2COM server is not a kind: this is its whole name.
    static constexpr const char* IP2COM_SERVER = "ip2com_server";

    // NP source-port nibble of each kind, as the units report it through portAddress().
    static constexpr int COM_PORT_ADDRESS = 1;
    static constexpr int USB_PORT_ADDRESS = 2;
    static constexpr int ETHERNET_PORT_ADDRESS = 3;
    static constexpr int IP2COM_PORT_ADDRESS = 1;
    static constexpr int IP2COM_SERVER_PORT_ADDRESS = 0;

    // The name split at the backslash with empty pieces dropped.
    static QStringList split(const QString& portName);
    // At least a kind and an address; pieces after the second are ignored.
    static bool isValid(const QString& portName);
    // First piece, or empty when the name names no port.
    static QString kind(const QString& portName);
    // Second piece, or empty when the name names no port.
    static QString address(const QString& portName);
    // All after the last backslash (the whole name when it has none), as written.
    static QString lastPiece(const QString& portName);
    // The source-port nibble of a kind (or of "ip2com_server"); -1 for an unknown kind.
    static int portAddressOfKind(const QString& kind);
};
