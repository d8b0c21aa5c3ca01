/*
 * Lists serial port names for each platform. On Windows the names come from the system's
 * enumeration, with no map folder and no device paths. Elsewhere the names are the entries of the
 * folder named by the environment variable; they are sorted numerically, and a name resolves to a
 * path inside that folder.
 */
#include "loader_tool/comportmap.h"

#include <QCollator>
#include <QDir>
#include <QtGlobal>

#ifdef _WIN32
#include <QSerialPortInfo>
#endif

#include <algorithm>

namespace ComPortMap {

const char *const folderVariable = "KAVRIX_COM_PORTS";

#ifdef _WIN32

QString folder()
{
    return QString();
}

QString devicePath(const QString &)
{
    return QString();
}

QStringList portNames()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names << port.portName();
    return names;
}

#else

QString folder()
{
    return qEnvironmentVariable(folderVariable);
}

QString devicePath(const QString &portName)
{
    // Without the variable there are no ports and no device paths.
    const QString mapFolder = folder();
    // The name stays inside the folder: no separators, no "." or "..".
    if (mapFolder.isEmpty() || portName.isEmpty() || portName.contains(QLatin1Char('/'))
        || portName == QLatin1String(".") || portName == QLatin1String(".."))
        return QString();
    return QDir(mapFolder).filePath(portName);
}

QStringList portNames()
{
    const QString mapFolder = folder();
    if (mapFolder.isEmpty())
        return QStringList();
    // System keeps links whose device is gone; opening them fails, so they count as busy.
    QStringList names = QDir(mapFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric collation puts COM2 before COM10, where a plain string sort would put COM10 first.
    std::sort(names.begin(), names.end(), numeric);
    return names;
}

#endif

} // namespace ComPortMap
