#pragma once

#include <QString>
#include <QStringList>

// Where the tool finds its serial ports. On Windows they are the system's COM ports. Elsewhere
// they are the entries of the port-map folder named by the environment variable
// "KAVRIX_COM_PORTS": symbolic links named like Windows ports ("COM3" -> /dev/ttyUSB0).
namespace ComPortMap {

extern const char *const folderVariable;

// The port-map folder; empty when the variable is not set (or on Windows).
QString folder();
// The device behind a port name ("COM3"); empty without a folder or for a name that is not a
// plain entry name.
QString devicePath(const QString &portName);
// The port names the machine offers, in the listing's order.
QStringList portNames();

} // namespace ComPortMap
