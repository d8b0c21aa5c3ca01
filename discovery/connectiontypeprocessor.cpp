/*
 * Maps between connection type names and port names by their prefixes. displayText builds the
 * label shown for a port. It adds the "\B" mark for the np_b device port on COM and IP2COM links,
 * and a note when the connection is lost. portName picks the port to open for a connection type,
 * falling back to the type text itself.
 */
#include "discovery/connectiontypeprocessor.h"

#include "foundation/constants.h"

namespace {
const QString kCom = QStringLiteral("COM");
const QString kUsb = QStringLiteral("USB");
const QString kEthernet = QStringLiteral("ETHERNET");
const QString kIp2Com = QStringLiteral("IP2COM");
const QString kPortB = QStringLiteral("np_b");
const QString kPortBMark = QStringLiteral("\\B");
} // namespace

QString ConnectionTypeProcessor::displayText(
    const QString &portName, const QString &devicePort, bool connected) const
{
    QString text;
    // The COM and USB labels keep only the prefix. ETHERNET, IP2COM and unrecognised names keep
    // the full port name.
    if (portName.startsWith(kCom)) {
        text += kCom;
        if (devicePort == kPortB)
            text += kPortBMark;
    } else if (portName.startsWith(kUsb)) {
        text += kUsb;
    } else if (portName.startsWith(kEthernet)) {
        text += portName;
    } else if (portName.startsWith(kIp2Com)) {
        text += portName;
        if (devicePort == kPortB)
            text += kPortBMark;
    } else {
        text += portName;
    }
    if (!connected)
        text += QStringLiteral(" (connection lost)");
    return text;
}

QString ConnectionTypeProcessor::portName(
    const QString &connectionType, const QStringList &availablePorts) const
{
    QString result;
    if (connectionType.startsWith(kCom)) {
        // Every COM type maps to the default serial port, whatever follows "COM" in the type text.
        result = kCom + QStringLiteral("\\") + DEFAULT_SERIAL_PORT;
    } else if (connectionType.startsWith(kUsb)) {
        QString lastUsb;
        // An exact match wins; otherwise the last USB port in the list is used. For type "USB2"
        // with ports "USB0" and "USB1", the result is "USB1". With no USB port at all, the type
        // itself is returned.
        for (const QString &port : availablePorts) {
            if (!port.startsWith(kUsb))
                continue;
            lastUsb = port;
            if (port == connectionType) {
                result = connectionType;
                break;
            }
        }
        if (result.isEmpty() && !lastUsb.isEmpty())
            result = lastUsb;
    } else if (connectionType.startsWith(kEthernet) || connectionType.startsWith(kIp2Com)) {
        result = connectionType;
    }
    if (result.isEmpty())
        result = connectionType;
    return result;
}
